#include "app/update/update_now_client.h"

#include "app/update/update_now_wire.h"

namespace fernwick::app::update::UpdateNowClient {

namespace W = UpdateNowWire;

int32_t run(const std::vector<std::string>& args, const std::string& ownBundlePath, const std::string& replyName,
            UpdateNowTransport& transport, std::ostream& out, std::ostream& err) {
  auto version = W::target(args);
  if (!version) {
    err << "usage: fernwick update-now --version X.Y.Z\n";
    return W::exitUsage;
  }
  auto running = transport.runningBundlePath();
  if (!running || !W::samePath(*running, ownBundlePath)) {
    err << "fernwick update-now: Fernwick is not running\n";
    return W::exitNotRunning;
  }
  auto reply = transport.send(W::encode({ownBundlePath, *version, replyName}), W::wait);
  if (!reply) {
    out << "refused the running Fernwick predates update-now\n";
    return W::exitTooOld;
  }
  out << *reply << "\n";
  return W::exitCode(*reply);
}

}  // namespace fernwick::app::update::UpdateNowClient
