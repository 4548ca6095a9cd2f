// The update-now command's side: reads the version, finds the running app
// of the same install folder, sends the request and prints the reply, then
// ends with the reply's exit code.
//
// The way to the running app is a transport: the session bus in the app,
// a scripted one in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fernwick::app::update {

class UpdateNowTransport {
 public:
  virtual ~UpdateNowTransport() = default;
  // The install folder of the running app that would answer, or none when
  // no copy runs.
  virtual std::optional<std::string> runningBundlePath() = 0;
  // Sends the request text; the reply line, or none when none came within
  // waitSeconds.
  virtual std::optional<std::string> send(const std::string& request, double waitSeconds) = 0;
};

namespace UpdateNowClient {

// args: what follows "update-now". ownBundlePath: this program's install
// folder; reply: the fresh reply name.
int32_t run(const std::vector<std::string>& args, const std::string& ownBundlePath, const std::string& replyName,
            UpdateNowTransport& transport, std::ostream& out, std::ostream& err);

}  // namespace UpdateNowClient
}  // namespace fernwick::app::update
