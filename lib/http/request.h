// Request: one HTTP request as a handler sees it.
//
// The body is a stream (body()) that reads the request's bytes from the
// connection as the handler asks for them; LimitBody puts a byte limit in
// front of it. The context ends when the client goes away, when the handler
// returns, or when the server is closed.
#pragma once

#include <any>
#include <cstdint>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/context.h"
#include "lib/http/header.h"
#include "lib/http/reader.h"
#include "lib/http/url.h"

namespace http {

// What the server knows of the connection a request came on.
struct ConnInfo {
  uint64_t id = 0;
  std::string local_addr;   // "127.0.0.1:1212"
  std::string remote_addr;  // "127.0.0.1:53412"
  bool tunnelled = false;   // served again after a CONNECT takeover
  std::any value;           // set by the server's connection hook
};

class StopScope;

// A request's context, with an optional stop that a StopScope hangs on it
// until someone asks for the context (see StopScope). A copy holds the
// context as it is then, with the stop applied.
class RequestContext {
 public:
  RequestContext() = default;
  RequestContext(const RequestContext& o) : ctx_(o.Get()) {}
  RequestContext& operator=(const RequestContext& o) {
    if (this != &o) Set(o.Get());
    return *this;
  }
  const base::Context& Get() const;
  void Set(base::Context ctx);

 private:
  friend class StopScope;
  base::Context ctx_;
  StopScope* scope_ = nullptr;  // a scope whose stop is not on ctx_ yet
};

class Request {
 public:
  Request();
  // A request whose body reads from body, on the connection conn (the
  // server's own: no stand-ins are made for them).
  Request(std::shared_ptr<Reader> body, std::shared_ptr<const ConnInfo> conn);
  // A request for handlers called outside a server (proxies, tests).
  static Request Make(std::string_view method, std::string_view target, std::string body = {});

  std::string method;          // "GET"
  std::string target;          // the request target as sent: "/a%20b?x=1"
  URL url;                     // target parsed (path decoded, raw_path, raw_query)
  int proto_major = 1;
  int proto_minor = 1;
  Header header;
  std::string host;            // the Host header (or the target's authority)
  std::string remote_addr;     // "ip:port" of the client
  int64_t content_length = -1; // -1 when not known (chunked)
  std::string pattern;         // the router pattern that matched, if any

  // The decoded path ("/a b").
  const std::string& path() const { return url.path; }
  // The escaped path as sent ("/a%20b").
  std::string raw_path() const { return url.EscapedPath(); }
  // The query, parsed once.
  const Values& query() const;
  // The first value of a query key.
  std::string QueryValue(std::string_view key) const { return query().Get(key); }

  // The body stream.
  Reader& body() { return *body_; }
  // Reads at most limit bytes of the body from here on: a body holding more
  // fails with code base::kTooLarge, and the connection is closed after the
  // answer (its unread rest is never read).
  void LimitBody(int64_t limit);
  // Replaces the body stream (the request keeps it alive).
  void SetBody(std::shared_ptr<Reader> body);

  // Ended when the client goes away, the handler returns or the server closes
  // (and, inside a StopScope, when its stop ends).
  const base::Context& context() const { return ctx_.Get(); }
  void set_context(base::Context ctx) { ctx_.Set(std::move(ctx)); }

  // A router wildcard's value ("" when none).
  std::string PathValue(std::string_view name) const;
  void SetPathValue(std::string_view name, std::string_view value);

  const ConnInfo& conn() const { return *conn_; }
  void set_conn(std::shared_ptr<const ConnInfo> c) { conn_ = std::move(c); }

  // Set by LimitBody's overflow: the server must not reuse the connection.
  bool body_overflowed() const { return *overflowed_; }

 private:
  std::shared_ptr<Reader> body_;
  std::shared_ptr<bool> overflowed_;
  friend class StopScope;
  RequestContext ctx_;
  mutable std::shared_ptr<Values> query_;
  std::vector<std::pair<std::string, std::string>> path_values_;
  std::shared_ptr<const ConnInfo> conn_;
};

// While it lives, the request's context also ends when stop ends (a site
// being closed, a folder unmounted), as a child of both would, and that
// child ends with the scope, as at a handler's return; the request's own
// context comes back then. The child is made only when someone asks the
// request for its context (context(), set_context or a copy of the
// request), so a handler that never does costs no context at all. stop must
// outlive the scope; scopes nest.
class StopScope {
 public:
  StopScope(Request& r, const base::Context& stop);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

  // True once the request's context as it was, stop, or the child (when
  // made and cancelled by its user) has ended.
  bool Done() const;

 private:
  friend class RequestContext;
  // Makes the child on the first ask. The flag is read before the lock, so
  // asks after the first cost one load and no system call (a once-flag
  // wakes its waiters by a system call every time it completes).
  void ApplyOnce();
  void Apply();

  Request& r_;
  const base::Context& stop_;
  base::Context before_;  // the request's context when the scope began
  std::mutex apply_mu_;
  std::atomic<bool> applied_{false};
  base::Context child_;
  uint64_t hook_ = 0;
};

}  // namespace http
