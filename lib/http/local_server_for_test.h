// For the client tests: our own server on 127.0.0.1 that counts the
// connections it accepts, and a latch a handler can wait on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace http {

struct LocalServer {
  explicit LocalServer(Handler h) {
    auto l = ListenTCP("127.0.0.1", 0);
    EXPECT_TRUE(l.has_value());
    port = ListenerPort(**l);
    ServerOptions o;
    o.handler = std::move(h);
    server = std::make_unique<Server>(o);
    server->Serve(WithAcceptHook(*l, [this](const Conn&) {
      ++connections;
      return true;
    }));
  }
  std::string URL(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port, path); }
  int port = 0;
  std::atomic<int> connections{0};
  std::unique_ptr<Server> server;
};

struct Latch {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void Open() {
    std::lock_guard lk(mu);
    open = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return open; });
  }
};

}  // namespace http
