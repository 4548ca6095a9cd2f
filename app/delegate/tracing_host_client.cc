#include "app/delegate/tracing_host_client.h"

#include "app/hostclient/loopback_client.h"
#include "app/hostwire/host_action.h"
#include "lib/base/file_util.h"

namespace fernwick::app::delegate {

void TracingHostClient::note(const std::string& line) const { (void)base::AppendFile(file_, line + "\n"); }

void TracingHostClient::perform(const hostclient::HostAction& action, std::function<void(hostclient::HostOutcome)> done) {
  if (auto request = hostwire::wire(action)) {
    if (auto text = hostwire::body(hostclient::LoopbackHostClient::newActionID(), *request)) note(*text);
  }
  inner_->perform(action, std::move(done));
}

}  // namespace fernwick::app::delegate
