// The core's side of the window channel: one Server per core.
//
// Serve accepts windows on the launcher socket; ServeChild serves the pipes
// of a window child the core started. A connection's first line is its
// Hello; it is answered with a refusal ("failed", "unknown", "untrusted") or
// with what Resolve gives. A "launch" (or a "missing" refusal, which keeps
// the connection for "locate" and "uninstall") registers the window as its
// app's one live window, replacing an older one, and its frames are then
// handled here or relayed to its Session. The callbacks may be left empty.
//
// A hello on the socket counts only from a peer of the core's own account
// that shows the secret of a window child the core started for that app
// (ExpectChild); anything else is "untrusted".
//
// Each connection is served on a thread of a bounded set; Stop ends the
// accept loop, closes every connection and joins them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/apps/channel/conn.h"
#include "core/apps/channel/protocol.h"
#include "core/apps/store/record.h"
#include "lib/base/error.h"
#include "lib/base/thread_set.h"

namespace fernwick::pageapps {

// The session of one live window (made by the Bridge callback).
class Session {
 public:
  virtual ~Session() = default;
  virtual void Frame(const pageapps::Frame& f) = 0;
  virtual void Close() = 0;
};

// Writes one frame to the window; false when it could not.
using SendFn = std::function<bool(const Frame&)>;

// The most connections served at once; more are closed unanswered.
inline constexpr size_t kMaxWindowConns = 256;

class Server {
 public:
  using Duration = std::chrono::steady_clock::duration;

  std::function<std::optional<Record>(const std::string& id)> lookup;
  std::function<Launch(const Record&)> resolve;
  std::function<void(const std::string& line)> log;
  std::function<Launch(const Record&, const std::string& path)> locate;
  std::function<base::Status(const Record&)> uninstall;
  std::function<std::shared_ptr<Session>(const Record&, int64_t pid, SendFn send)> bridge;
  std::function<void(const Record&)> reseal;
  std::function<void(const Record&, const std::string& url)> open_url;
  std::function<void(const Record&)> reveal;

  // The limits of the protocol, changeable for tests.
  Duration hello_limit = std::chrono::seconds(5);
  Duration child_hello_limit = std::chrono::seconds(60);
  Duration missing_limit = std::chrono::seconds(900);
  Duration replace_wait = std::chrono::seconds(3);
  Duration write_limit = std::chrono::seconds(5);

  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Accepts on the listening socket until Stop (or an accept failure). The
  // descriptor stays the caller's.
  void Serve(int listen_fd);
  // Serves one window child's connection on this thread until it ends.
  void ServeChild(std::shared_ptr<Conn> conn, const std::string& id, const std::string& secret);
  // Serves one accepted socket connection (its descriptor taken) on a thread
  // of the set; false when the set is full or stopped.
  bool Accepted(int fd);

  // The secret a window child started for id shows when it comes over the
  // socket; Forget drops it once the child ended.
  void ExpectChild(const std::string& id, const std::string& secret);
  void ForgetChild(const std::string& id, const std::string& secret);

  bool Running(const std::string& id);
  bool Focus(const std::string& id, const std::string& message);
  bool Moved(const std::string& id, const std::string& url_path, const std::string& file);
  // (saved, present).
  std::pair<bool, bool> Flush(const std::string& id, Duration limit);
  std::map<std::string, bool> FlushAll(Duration limit);
  bool Quit(const std::string& id, Duration limit);

  // Ends Serve, closes every connection and waits for their threads.
  void Stop();

 private:
  struct Window;
  using Verifier = std::function<base::Status(const Hello&, const Record&)>;

  void ServeConn(const std::shared_ptr<Conn>& conn, Duration hello_limit, const Verifier& verify);
  base::Status VerifySocketPeer(Conn& conn, const Hello& hello);
  bool Send(Window& w, const Frame& f);
  bool SendLine(Window& w, const std::string& line);
  bool FlushPending(Window& w);
  std::shared_ptr<Window> Find(const std::string& id);
  void Log(const std::string& line);

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Window>> conns_;
  std::map<std::string, std::string> child_secrets_;
  std::map<int, std::shared_ptr<Conn>> live_;  // every connection being served, to close at Stop
  int next_live_ = 0;
  int stop_r_ = -1, stop_w_ = -1;
  std::atomic<bool> stopped_{false};
  base::ThreadSet threads_{kMaxWindowConns};
  base::ThreadSet side_tasks_{32};
};

}  // namespace fernwick::pageapps
