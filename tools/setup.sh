#!/bin/sh
# Installs every Debian package the build, the tests and the benchmarks need.
# Runs apt-get only when something is missing; works as root or, through sudo, as a normal user.
set -eu

PACKAGES="
build-essential
g++
cmake
ninja-build
pkg-config
binutils
libjsoncpp-dev
libsqlite3-dev
libcurl4-openssl-dev
libssl-dev
openssl
ca-certificates
libgtest-dev
libgmock-dev
libbenchmark-dev
libcpp-httplib-dev
python3
python3-jsonschema
clang-14
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "setup: missing packages:$missing" >&2
  echo "setup: run this script as root or install sudo" >&2
  exit 1
fi

echo "setup: installing:$missing"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
