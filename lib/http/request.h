// Request: one HTTP request as a handler sees it.
//
// The body is a stream (body()) that reads the request's bytes from the
// connection as the handler asks for them; LimitBody puts a byte limit in
// front of it. The context ends when the client goes away, when the handler
// returns, or when the server is closed.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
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

  // Ended when the client goes away, the handler returns or the server closes.
  const base::Context& context() const { return ctx_; }
  void set_context(base::Context ctx) { ctx_ = std::move(ctx); }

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
  base::Context ctx_;
  mutable std::shared_ptr<Values> query_;
  std::vector<std::pair<std::string, std::string>> path_values_;
  std::shared_ptr<const ConnInfo> conn_;
};

}  // namespace http
