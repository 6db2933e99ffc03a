#pragma once
// Web-domain / URL utilities and the crypto utility of the network module.

#include <cstdint>
#include <string>
#include <vector>

#include "Hmx/CStringT.h"

namespace qNet {

class IQoroUrlUtils {
 public:
  virtual ~IQoroUrlUtils() = default;

  // The host part of an http(s) URL, lower-case, without user info and port;
  // "" when the URL has no http or https scheme.
  virtual Hmx::CStringT<char> GetHost(const Hmx::CStringT<char>& url) const = 0;
  virtual bool IsHttpsUrl(const Hmx::CStringT<char>& url) const = 0;
  // True for a URL of a development environment: a loopback host or a host
  // under one of the development domains.
  virtual bool IsDevEnvironmentUrl(const Hmx::CStringT<char>& url) const = 0;
  // The production web-domain suffixes (each starting with "."), in order of
  // preference.
  virtual const std::vector<std::string>& GetProductionDomainSuffixes() const = 0;
  virtual const std::vector<std::string>& GetDevDomainSuffixes() const = 0;
};

class IQNetCryptoUtil {
 public:
  virtual ~IQNetCryptoUtil() = default;

  // Standard base64 with padding.
  virtual std::string Base64Encode(const std::string& bytes) const = 0;
  // False for text that is not valid padded base64 (white space is refused).
  virtual bool Base64Decode(const std::string& text, std::string& bytes) const = 0;
  // Lower-case hex SHA-256 of the bytes.
  virtual std::string Sha256Hex(const std::string& bytes) const = 0;
  // Random bytes from the system's secure generator; false on failure.
  virtual bool RandomBytes(size_t count, std::string& bytes) const = 0;
};

// Process-wide utilities; never null.
IQoroUrlUtils* GetQoroUrlUtils();
IQNetCryptoUtil* GetQNetCryptoUtil();

}  // namespace qNet
