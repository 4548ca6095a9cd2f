// PlainClient: HTTP/1.1 to a server at a numeric address, mostly a
// loopback one, on the caller's thread: no TLS, proxy, redirects, name
// lookups or compression, so it costs a program nothing to start with.
// (Client is the general client: https, redirects, any host.)
//
// Do returns once the answer's header has arrived; the body is then read
// from the answer as it comes (chunked, by length, or up to the close). The
// request's context ends the exchange at any point, body reads included
// (code base::kCanceled), as does its timeout or idle wait (base::kTimeout).
// A client keeps one connection alive for the next request to the same
// address: the connection of an answer read to its end.
#pragma once

#include <chrono>
#include <functional>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/conn.h"
#include "lib/http/header.h"
#include "lib/http/reader.h"

namespace http {

struct PlainRequest {
  std::string method = "GET";
  std::string address = "127.0.0.1";  // "127.0.0.1", "::1"
  int port = 0;
  std::string target = "/";  // path and query, escaped
  // Sent as given; Host is address:port unless set here. Names and values
  // holding a line break or NUL fail the request (code base::kInvalid).
  Header header;
  // Sent with a Content-Length when not empty, or for POST, PUT and PATCH.
  std::string_view body;
  base::Context context;
  std::chrono::milliseconds timeout{0};  // the whole exchange, body included; 0: none
  std::chrono::milliseconds connect_timeout{10'000};
  // From sending the request to the end of the answer's header (within
  // timeout); the body then reads without it. 0: none.
  std::chrono::milliseconds header_timeout{0};
  // The longest wait for the next byte of the answer, header and body
  // (within the others): each read waits that long at most from its start,
  // however long the whole exchange runs. Sending the request is bounded by
  // it too. 0: none.
  std::chrono::milliseconds idle_timeout{0};
  // Called with each new connection before a byte is sent on it; a failure
  // ends the request with that error and nothing is sent (a kept connection
  // was checked when it was made).
  std::function<base::Status(const Conn& conn)> check_connection;
};

// The answer. Destroying it closes its connection, unless the body was
// read to its end and the server keeps the connection, which the client
// then reuses.
class PlainResponse {
 public:
  struct Exchange;
  explicit PlainResponse(std::unique_ptr<Exchange> x);
  ~PlainResponse();
  PlainResponse(const PlainResponse&) = delete;
  PlainResponse& operator=(const PlainResponse&) = delete;

  int status = 0;
  Header header;
  // The body stream; 0 at its end.
  Reader& body();
  // Reads the body up to limit bytes; what lies beyond is left unread.
  base::Result<std::string> ReadBody(size_t limit);
  // The same into *out (emptied first; its room is kept and used).
  base::Status ReadBodyInto(std::string* out, size_t limit);

 private:
  std::unique_ptr<Exchange> x_;
  std::unique_ptr<Reader> body_;
};

// A whole answer, its body cut at the limit asked for.
struct PlainAnswer {
  int status = 0;
  Header header;
  std::string body;
};

// Safe to use from several threads; each request has a connection of its
// own while it runs.
class PlainClient {
 public:
  PlainClient();
  ~PlainClient();
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;

  // Sends req and reads the answer's header. A kept connection that turns
  // out closed before any byte of the answer came is replaced once by a
  // new one.
  base::Result<std::unique_ptr<PlainResponse>> Do(const PlainRequest& req) const;
  // Sends req and reads the whole answer, its body up to body_limit bytes.
  base::Result<PlainAnswer> Fetch(const PlainRequest& req, size_t body_limit) const;

  struct Pool;

 private:
  std::shared_ptr<Pool> pool_;
};

}  // namespace http
