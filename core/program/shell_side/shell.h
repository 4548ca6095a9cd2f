// The desktop app's side of the core under --shell-stdin: the parent watch
// during start-up (the core ends with 3 when the app dies before READY), the
// private listener on 127.0.0.1 that serves /shell/v1/, the READY line, and
// the standard-input watch (the app closing it shuts the core down in order,
// ending with 0).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/shell/planner/plan.h"
#include "core/program/app_state/app.h"
#include "core/shell/shell_api/server.h"
#include "lib/base/context.h"

namespace http {
class Server;
}

namespace fernwick::desktop {

class Shell {
 public:
  ~Shell();
  // Arms the parent watch right after a good bootstrap line.
  static std::shared_ptr<Shell> Arm(hoststate::App& a, std::string secret);
  // Listens on 127.0.0.1:0, writes READY, starts the standard-input watch
  // and ends the parent watch; the failure to listen, which must end the
  // start-up.
  base::Status Start();
  // Ends every open event stream with its "bye" event (once).
  void EndStreams();
  // Shuts the private server down (2 s, then closed) and stops the watches.
  void Close();

 private:
  Shell(hoststate::App& a, std::string secret);
  void WatchParent(int pidfd);
  void WatchStdin();

  hoststate::App& app_;
  std::string secret_;
  base::Context done_ = base::WithCancel(base::Background());
  std::unique_ptr<shellapi::Backend> backend_;
  std::unique_ptr<shellapi::Server> api_;
  std::unique_ptr<http::Server> server_;
  std::once_flag close_once_;
  int stop_fd_ = -1;  // eventfd: ends both watches
  std::atomic<bool> starting_{false};
  std::thread parent_, stdin_;
};

// What trusting path would bring (for checks of "folder.trust").
std::pair<shellapi::Preview, std::optional<shellapi::Refusal>> TrustPreview(hoststate::App& a, const std::string& path);

}  // namespace fernwick::desktop
