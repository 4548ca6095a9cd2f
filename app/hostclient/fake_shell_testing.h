// A stand-in for the core's shell interface in the loopback client's tests:
// our own HTTP server on 127.0.0.1:0 that records every request and answers
// through a handler the test sets, so that the client meets failures the
// real core never makes (lost answers, wrong statuses, redirects, endless
// lines). Tests wait on its records with bounds, never on sleeps.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/http/local_server_for_test.h"

namespace fernwick::app::hostclient::testing {

struct SeenRequest {
  std::string method;
  std::string target;  // as sent: "/shell/v1/actions/ID"
  std::string authorization;
  std::string accept;
  std::string cookie;
  std::string contentType;
  std::string body;
};

class FakeShell {
 public:
  using Route = std::function<void(http::ResponseWriter&, http::Request&, const SeenRequest&)>;

  FakeShell()
      : server_([this](http::ResponseWriter& w, http::Request& r) {
          SeenRequest seen{r.method,
                           r.target,
                           r.header.Get("Authorization"),
                           r.header.Get("Accept"),
                           r.header.Get("Cookie"),
                           r.header.Get("Content-Type"),
                           http::ReadAll(r.body()).value_or("")};
          Route route;
          {
            std::lock_guard lk(mu_);
            seen_.push_back(seen);
            route = route_;
            cv_.notify_all();
          }
          if (route) route(w, r, seen);
        }) {}

  int port() const { return server_.port; }
  void SetRoute(Route r) {
    std::lock_guard lk(mu_);
    route_ = std::move(r);
  }
  std::vector<SeenRequest> Seen() {
    std::lock_guard lk(mu_);
    return seen_;
  }
  // Requests whose target starts with prefix.
  size_t Count(const std::string& prefix) {
    std::lock_guard lk(mu_);
    size_t n = 0;
    for (const SeenRequest& s : seen_) n += s.target.starts_with(prefix);
    return n;
  }
  // Waits (bounded) until n requests under prefix came.
  bool WaitCount(const std::string& prefix, size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] {
      size_t k = 0;
      for (const SeenRequest& s : seen_) k += s.target.starts_with(prefix);
      return k >= n;
    });
  }

  static void Reply(http::ResponseWriter& w, int status, const std::string& body) {
    w.header().Set("Content-Type", "application/json");
    w.WriteHeader(status);
    (void)w.Write(body);
  }
  // Closes the connection without any answer.
  static void Drop(http::ResponseWriter& w) { (void)w.Hijack(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<SeenRequest> seen_;
  Route route_;
  http::LocalServer server_;
};

}  // namespace fernwick::app::hostclient::testing
