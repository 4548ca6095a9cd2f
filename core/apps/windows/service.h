// The app windows of one core: the launcher socket and the window children.
//
// Open brings an app's window forward when one is connected (a "focus"
// push), else starts a window child with --app-window and the install id:
// the program FERNWICK_APP_WINDOW names when set, else the launcher program
// fernwick-pageapp beside the core's own, else the core's own program; with
// pipes for its standard input and output and a clean environment (PATH,
// HOME, the display variables, the XDG folder variables that are set and
// XDG_ACTIVATION_TOKEN), to which the core adds FERNWICK_APP_SOCKET,
// FERNWICK_APP_OWNER (its own uid), FERNWICK_APP_HOST (fernwick-app beside
// it) and FERNWICK_APP_CORE (the program its launchers start). The child
// reads a fresh secret of 64 hexadecimal digits and a line feed on its
// input, then speaks the channel over its pipes, or connects to the socket
// (whose path it finds in FERNWICK_APP_SOCKET) and shows the secret there.
// Once its channel is over a child has 3 s to end before it is killed; its
// exit status then goes to the exit callback (-1 when a signal ended it).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/apps/channel/server.h"
#include "core/apps/powers/served.h"
#include "core/apps/store/record.h"
#include "lib/base/error.h"
#include "lib/base/process.h"
#include "lib/base/thread_set.h"

namespace fernwick::pageapps {

// The launcher program the core starts app windows with, found beside it.
inline constexpr std::string_view kLauncherProgram = "fernwick-pageapp";

class WindowService {
 public:
  using Lookup = std::function<std::optional<Record>(const std::string& id)>;
  using Logger = std::function<void(const std::string& line)>;
  // The session of a window answered with a launch (the launcher's process
  // id, the send function of its connection); unset or giving none, the
  // window's frames go unanswered.
  using Bridge = std::function<std::shared_ptr<Session>(int64_t pid, SendFn send, const Record& r)>;

  // Listens at SocketPath(config) and serves it. The error of Listen when
  // the socket cannot be opened (the caller logs it and runs without app
  // windows).
  // resolve answers a trusted hello; unset, every one is refused "failed".
  // locate answers a window's "locate" with the file the person picked.
  // reseal rebuilds the launcher of an app whose old launcher's window
  // ended (on a task of the server's pool); reveal shows the app's
  // document in the file manager when its window asks.
  static base::Result<std::unique_ptr<WindowService>> Start(
      const std::string& config, Lookup lookup, Logger log, std::function<Launch(const Record&)> resolve = nullptr,
      std::function<Launch(const Record&, const std::string& path)> locate = nullptr, Bridge bridge = nullptr,
      std::function<void(const Record&)> reseal = nullptr,
      std::function<void(const Record&, const std::string& url)> open_url = nullptr,
      std::function<void(const Record&)> reveal = nullptr);
  ~WindowService();
  WindowService(const WindowService&) = delete;
  WindowService& operator=(const WindowService&) = delete;

  // Focuses the app's live window or starts a window child for it. A child
  // still starting counts as its window; one whose channel is over (or that
  // was asked to end) has 3 s to end before the new one starts, else "app
  // still open".
  base::Status Open(const Record& record, const std::string& activation_token);

  // Told the install id and exit status of every window child that ended
  // (-1 for one a signal ended); set before the first Open. It runs on the
  // thread that reaped the child and must not block.
  void OnChildExit(std::function<void(const std::string& id, int code)> exited);
  // Uninstalls the app whose window asked for it over its channel (its
  // "uninstall" line); set before the first Open. Unset, the window is
  // answered "failed".
  void OnUninstall(std::function<base::Status(const Record&)> uninstall);
  // Ends every window child not asked to end before: closes its channel and
  // waits for them, all within one limit. The install ids of those that
  // ended with status 0 by then, in the order of their ids.
  std::vector<std::string> EndChildren(std::chrono::milliseconds limit);
  // Waits at most limit for the app's window child to end: true when it
  // ended or the app has none.
  bool WaitChild(const std::string& id, std::chrono::milliseconds limit);

  const std::string& socket_path() const { return path_; }
  Server& server() { return server_; }
  Served& served() { return served_; }

 private:
  struct Child;
  WindowService(std::string path, int fd, Lookup lookup, Logger log, std::function<Launch(const Record&)> resolve,
                std::function<Launch(const Record&, const std::string& path)> locate, Bridge bridge,
                std::function<void(const Record&)> reseal, std::function<void(const Record&, const std::string&)> open_url,
                std::function<void(const Record&)> reveal);
  base::Result<base::Process> StartChild(const Record& record, const std::string& activation_token);

  const std::string path_;
  const int listen_fd_;
  Logger log_;
  Served served_;
  Server server_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Child>> children_;  // live window children by install id
  std::function<void(const std::string&, int)> exited_;    // guarded by mu_
  base::ThreadSet child_threads_{64};  // children being reaped
};

}  // namespace fernwick::pageapps
