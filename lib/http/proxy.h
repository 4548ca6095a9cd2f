// ReverseProxy: a handler that passes requests on to one loopback HTTP
// server and streams its answers back.
//
// The request keeps its method, escaped path (appended to the target's
// path), query, body (streamed) and header fields, except the hop-by-hop
// fields; Host stays the client's unless rewritten; X-Forwarded-For,
// X-Forwarded-Host and X-Forwarded-Proto are added (unless
// forwarding_headers is off: then none is sent, and the client's own
// Forwarded and X-Forwarded-* fields are dropped). The answer's status and
// fields (hop-by-hop ones dropped), after the modifier has seen them, and
// its body come back as they arrive, the header and each piece flushed at
// once; a body may instead be taken whole and replaced. An unreachable
// upstream, or a modifier that fails, answers 502 "Bad Gateway", or
// whatever the error step writes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/http/client.h"
#include "lib/http/handler.h"

namespace http {

struct ProxyOptions {
  // "http://127.0.0.1:8080" or with a path prefix ("http://127.0.0.1:8080/base").
  std::string target;
  // Changes the outgoing request last (set Host, drop fields ...).
  std::function<void(ClientRequest& out, const Request& in)> rewrite;
  // Receives failures to reach the upstream.
  std::function<void(std::string_view line)> log;
  // Send X-Forwarded-For/-Host/-Proto (else none, and the client's dropped).
  bool forwarding_headers = true;
  // Sees the upstream's answer (status, fields) before it is copied and may
  // change its fields; its error is answered by the error step.
  std::function<base::Status(int status, Header& answer, const Request& in)> modify;
  // Talk to a numeric-address upstream on the request's own thread
  // (PlainClient) instead of the general client's transfer thread: one
  // hand-over less per piece of a streamed answer. The request body is then
  // read whole first, up to max_body bytes (more: 413).
  bool same_thread = false;
  int64_t max_body = int64_t{64} << 20;
  // Replaces a whole answer body: after the modifier, when takes_body says
  // yes for the answer, its body is read whole (at most max_answer_body
  // bytes) and what replace_body makes of it is sent instead, with
  // Content-Length set to its size. A body that cannot be read, a longer
  // one, or a failed replacement is answered by the error step.
  std::function<bool(int status, const Header& answer, const Request& in)> takes_body;
  std::function<base::Result<std::string>(std::string body, Header& answer, const Request& in)> replace_body;
  int64_t max_answer_body = int64_t{128} << 20;
  // Answers a failure before anything was sent (unreachable upstream,
  // failed modifier or replacement); empty: 502.
  std::function<void(ResponseWriter& w, const Request& in, const base::Error& e)> error;
  ClientOptions client;
};

// The proxy handler; fails when the target is not an http URL.
base::Result<Handler> ReverseProxy(ProxyOptions opts);
// The same with same_thread set, for a numeric loopback upstream; a program
// using only this one links no libcurl.
base::Result<Handler> LoopbackProxy(ProxyOptions opts);

// True for the fields that belong to one connection only (Connection,
// Keep-Alive, Transfer-Encoding, Upgrade ...).
bool IsHopByHop(std::string_view name);

}  // namespace http
