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
// (ExpectChild); anything else is "untrusted". Once such a hello is
// answered, the socket connection stands for the child: the child's pipes
// close without ending it, and the child's ended callback (and EndConn of
// its pipes) follows the socket connection. A peer of another account is
// refused before its id is looked up, so it never learns which ids exist.
//
// One loop thread holds every connection (sockets and children's pipes) and
// the listening socket over epoll: idle windows cost no thread. The
// callbacks that may block run on a small pool, one at a time for each
// connection, and their answers come back to the loop; a Session's Frame and
// Close run on the loop thread and must not block. Stop closes every
// connection and ends the loop and the pool.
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
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/apps/channel/conn.h"
#include "core/apps/channel/protocol.h"
#include "core/apps/channel/session.h"
#include "core/apps/channel/task_pool.h"
#include "core/apps/store/record.h"
#include "lib/base/error.h"

namespace fernwick::pageapps {

struct Link;  // one connection, as the loop keeps it
class LineBuffer;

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
  Duration write_limit = std::chrono::seconds(5);

  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Accepts windows on the listening socket (made non-blocking) from now on,
  // until Stop or an accept failure. The descriptor stays the caller's, open
  // until Stop returns.
  void Serve(int listen_fd);
  // Serves a window child's connection; ended runs on the loop thread (it
  // must not block) once the connection is over. False, ended not run,
  // after Stop.
  bool ServeChild(std::shared_ptr<Conn> conn, const std::string& id, const std::string& secret,
                  std::function<void()> ended);
  // The same, waiting on this thread until the connection is over.
  void ServeChild(std::shared_ptr<Conn> conn, const std::string& id, const std::string& secret);
  // Serves one accepted socket connection (its descriptor taken); false when
  // kMaxWindowConns are served or the server stopped.
  bool Accepted(int fd);

  // The secret a window child started for id shows when it comes over the
  // socket; Forget drops it once the child ended.
  void ExpectChild(const std::string& id, const std::string& secret);
  void ForgetChild(const std::string& id, const std::string& secret);

  bool Running(const std::string& id);
  bool Focus(const std::string& id, const std::string& message);
  bool Moved(const std::string& id, const std::string& url_path, const std::string& file);
  // Tells the app's live window that powers were taken back (a "revoke"
  // push listing them); false without a window.
  bool Revoked(const std::string& id, const std::vector<std::string>& powers);
  // (saved, present).
  std::pair<bool, bool> Flush(const std::string& id, Duration limit);
  std::map<std::string, bool> FlushAll(Duration limit);
  bool Quit(const std::string& id, Duration limit);
  // Ends the connection served over conn now (a window child's, for one,
  // or the socket connection that took the child's pipes over): its ended
  // callback runs on the loop. False after Stop.
  bool EndConn(std::shared_ptr<Conn> conn);

  // Ends Serve, closes every connection and waits for their threads.
  void Stop();

  // On a Server's loop thread, while it handles a frame and has nothing
  // else in hand (no frame after it read, no other connection's turn, no
  // write due): its epoll descriptor, which polls readable as soon as
  // anything new comes for the loop. -1 on any other thread, or when work
  // waits. A frame handler may wait for a moment on this beside what it
  // waits for, and must stop waiting once this is readable.
  static int IdleFd();

 private:
  using LinkPtr = std::shared_ptr<Link>;
  using Clock = std::chrono::steady_clock;

  // On any thread.
  bool Post(std::function<void()> fn);
  void Wake();
  bool Add(LinkPtr link);
  bool Send(const LinkPtr& link, const pageapps::Frame& f);
  LinkPtr Find(const std::string& id);
  void Log(const std::string& line);

  // On the loop thread only.
  void Loop();
  void Accept();
  void Open(const LinkPtr& link);
  void Pump(const LinkPtr& link);
  void Lines(const LinkPtr& link);
  void OnHello(const LinkPtr& link, std::string_view line);
  void OnFrame(const LinkPtr& link, std::string_view line);
  void Register(const LinkPtr& link, const Launch& launch);
  // A trusted socket connection of a window child takes over the child's
  // end: the ended callback of its pipes (or of the child's earlier socket
  // connection) runs when this connection is over, and the pipes close.
  void Adopt(const LinkPtr& link);
  // Runs work on the pool; its result runs back on the loop. Reading the
  // connection waits until then.
  void Ask(const LinkPtr& link, std::function<std::function<void()>()> work);
  void Resume(const LinkPtr& link);
  void Reply(const LinkPtr& link, const std::string& line);
  void Write(const LinkPtr& link);
  void WriteSoon(Link& link);
  // Ends the connection once what is queued for it is written.
  void End(const LinkPtr& link);
  // Ends it now.
  void Finish(const LinkPtr& link);
  void Arm(Link& link);
  void Expire(Clock::time_point now);
  int Timeout(Clock::time_point now) const;

  std::mutex mu_;  // guards what follows up to the loop's own state
  std::map<std::string, LinkPtr> conns_;  // the registered window of each app
  std::map<std::string, std::string> child_secrets_;
  std::vector<std::function<void()>> posts_;
  std::vector<std::weak_ptr<Link>> dirty_;  // output queued by other threads
  bool stopping_ = false, loop_ended_ = false;

  std::atomic<size_t> count_{0};  // connections served or on their way
  std::atomic<bool> woken_{false};
  int ep_ = -1, wake_ = -1;
  std::thread loop_;
  std::thread::id loop_id_;
  // Each connection has at most one task out, so the queue holds them all
  // beside the reseals of connections that ended.
  TaskPool pool_{4, 2 * kMaxWindowConns};

  // The loop's own state.
  struct Due {
    Clock::time_point at;
    uint64_t key;
    bool operator>(const Due& o) const { return at > o.at; }
  };
  std::map<uint64_t, LinkPtr> links_;
  uint64_t next_key_ = 1;
  int listen_fd_ = -1;
  std::vector<Due> heap_;                // a min-heap of deadlines
  std::vector<uint64_t> ready_, to_write_;  // links to read on, to write to
  bool others_waiting_ = false;              // another link comes after the one pumped now in the loop's turn
  const LineBuffer* handling_ = nullptr;     // the input of the frame handled now
  pageapps::Frame frame_;                    // the frame being handled
};

}  // namespace fernwick::pageapps
