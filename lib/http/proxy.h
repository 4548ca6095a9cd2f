// ReverseProxy: a handler that passes requests on to one loopback HTTP
// server and streams its answers back.
//
// The request keeps its method, escaped path (appended to the target's
// path), query, body (streamed) and header fields, except the hop-by-hop
// fields; Host stays the client's unless rewritten; X-Forwarded-For,
// X-Forwarded-Host and X-Forwarded-Proto are added. The answer's status
// and fields (hop-by-hop ones dropped) and its body come back as they
// arrive. An unreachable upstream answers 502 "Bad Gateway".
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
  ClientOptions client;
};

// The proxy handler; fails when the target is not an http URL.
base::Result<Handler> ReverseProxy(ProxyOptions opts);

// True for the fields that belong to one connection only (Connection,
// Keep-Alive, Transfer-Encoding, Upgrade ...).
bool IsHopByHop(std::string_view name);

}  // namespace http
