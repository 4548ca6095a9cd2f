// Listeners: where the server takes its connections from.
//
// A Listener gives connections until it is closed; after Close, Accept
// fails with code base::kClosed ("use of closed network connection").
// ListenTCP binds one address; ListenLoopback binds one port on 127.0.0.1
// and [::1]. An InProcessListener is fed by Push: connections taken over from
// the server (CONNECT tunnels) are served again through it. WithAcceptHook
// wraps a listener so that a hook can refuse a connection before any byte of
// it is read.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "lib/base/error.h"
#include "lib/http/conn.h"

namespace http {

// The error code of Accept on a closed listener.
inline constexpr std::string_view kClosedListenerText = "use of closed network connection";

class Listener {
 public:
  virtual ~Listener() = default;
  // Blocks until a connection arrives or the listener closes.
  virtual base::Result<std::unique_ptr<Conn>> Accept() = 0;
  // Stops Accept (also one blocked on another thread). Idempotent.
  virtual void Close() = 0;
  // "127.0.0.1:1212"
  virtual std::string Addr() const = 0;
};

// Listens on ip ("127.0.0.1", "::1") and port (0: the system picks one).
// Errors keep the errno (EADDRINUSE, EADDRNOTAVAIL, EAFNOSUPPORT ...).
base::Result<std::shared_ptr<Listener>> ListenTCP(std::string_view ip, int port);
// The port a TCP listener is bound to, 0 for other listeners.
int ListenerPort(const Listener& l);

// One port bound on both loopback addresses.
struct LoopbackListeners {
  int port = 0;
  std::shared_ptr<Listener> v4;
  std::shared_ptr<Listener> v6;  // null when IPv6 is unavailable
  // Closes both listeners.
  void Close();
};

// True for the errors that mean the system has no IPv6 loopback.
bool IPv6Unavailable(const base::Error& e);
// Binds port on 127.0.0.1, then the same number on [::1]. For port 0 the
// system picks the number on 127.0.0.1. A [::1] failure is fatal only when a
// non-zero port was asked for and IPv6 is available; otherwise v6 is null.
base::Result<LoopbackListeners> ListenLoopback(int port);

// An in-process listener with a bounded queue.
class InProcessListener : public Listener {
 public:
  explicit InProcessListener(std::string addr, size_t capacity = 16);
  base::Result<std::unique_ptr<Conn>> Accept() override;
  void Close() override;
  std::string Addr() const override { return addr_; }
  // Hands a connection to Accept; waits while the queue is full. When the
  // listener is (or becomes) closed the connection is closed and false
  // returned.
  bool Push(std::unique_ptr<Conn> conn);
  bool closed() const;

 private:
  std::string addr_;
  size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Conn>> queue_;
  bool closed_ = false;
};

// Decides whether an accepted connection is served; false closes it unread.
using AcceptHook = std::function<bool(const Conn&)>;
// A listener that passes each accepted connection through hook first.
std::shared_ptr<Listener> WithAcceptHook(std::shared_ptr<Listener> inner, AcceptHook hook);

}  // namespace http
