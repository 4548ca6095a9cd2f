// LoopbackHostClient: the app's client of one ready core's private shell
// interface, bound to the port of that core's READY line and the secret of
// its start (sent as the bearer token of every request). Supervision makes a
// new one for every core that becomes ready.
//
// This is its least form: it keeps what it is made with and its own network
// settings, and sends no request yet.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fernwick::app::hostclient {

// Network settings of a client's connections.
struct NetworkConfiguration {
  bool ephemeral = true;      // nothing kept on disk
  bool cookieStorage = false;  // cookies kept between requests
  bool sendCookies = false;
  bool acceptCookies = false;
  bool responseCache = false;
  bool ignoreCaches = true;
  bool useProxy = false;
  double requestTimeout = 60;  // seconds

  bool operator==(const NetworkConfiguration&) const = default;
  // A fresh configuration that keeps nothing on disk.
  static NetworkConfiguration makeEphemeral() { return {}; }
};

class LoopbackHostClient {
 public:
  // A new random UUID in upper case, the default maker of action ids.
  static std::string newActionID();

  // Keeps the six values; the client's own settings come from a copy of
  // configuration with no cookies, no cache, no proxy and a 30-second
  // request time-out. Sends nothing and cannot fail.
  LoopbackHostClient(int port, std::string secret, NetworkConfiguration configuration,
                     std::function<std::string()> makeID = newActionID,
                     std::vector<double> lookupDelays = {0.2, 0.5, 1, 2},
                     std::vector<double> reconnectDelays = {0.25, 0.5, 1, 2, 4});

  int port() const { return port_; }
  const std::string& secret() const { return secret_; }
  const NetworkConfiguration& configuration() const { return configuration_; }
  // The settings the client's own connections use.
  const NetworkConfiguration& ownConfiguration() const { return own_; }
  std::string makeID() const { return makeID_(); }
  const std::vector<double>& lookupDelays() const { return lookupDelays_; }
  const std::vector<double>& reconnectDelays() const { return reconnectDelays_; }

 private:
  int port_;
  std::string secret_;
  NetworkConfiguration configuration_;
  NetworkConfiguration own_;
  std::function<std::string()> makeID_;
  std::vector<double> lookupDelays_;
  std::vector<double> reconnectDelays_;
};

}  // namespace fernwick::app::hostclient
