#pragma once

// The host's application-state notifications as the telemetry service receives them (class id
// "qorous.class.AppListener.IQNetAPI"): the two lifecycle notices and the activity and network
// changes. The host calls them on "main.thread.runner".

#include <cstdint>

namespace ns_qoro_telemetry {

class IAppStateListener {
 public:
  virtual ~IAppStateListener() = default;
  // The host has finished starting: policies are observed, the event store and metrics start.
  virtual void NotifyAfterInit() = 0;
  // The host is about to stop: metrics stop, observers are removed, cached items are persisted.
  virtual void NotifyBeforeTerm() = 0;
  virtual void NotifyAppActive() = 0;
  virtual void NotifyAppInActive() = 0;
  // The network state and its flag as the host reports them.
  virtual void NotifyNetworkState(uint32_t state, uint32_t flag) = 0;
};

}  // namespace ns_qoro_telemetry
