#include "app/hostclient/loopback_client.h"

#include <cctype>

#include "lib/base/encoding.h"

namespace fernwick::app::hostclient {

std::string LoopbackHostClient::newActionID() {
  std::string id = base::NewUUIDv4();
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return id;
}

LoopbackHostClient::LoopbackHostClient(int port, std::string secret, NetworkConfiguration configuration,
                                       std::function<std::string()> makeID, std::vector<double> lookupDelays,
                                       std::vector<double> reconnectDelays)
    : port_(port),
      secret_(std::move(secret)),
      configuration_(configuration),
      own_(configuration),
      makeID_(makeID ? std::move(makeID) : newActionID),
      lookupDelays_(std::move(lookupDelays)),
      reconnectDelays_(std::move(reconnectDelays)) {
  own_.cookieStorage = false;
  own_.sendCookies = false;
  own_.acceptCookies = false;
  own_.responseCache = false;
  own_.ignoreCaches = true;
  own_.useProxy = false;
  own_.requestTimeout = 30;
}

}  // namespace fernwick::app::hostclient
