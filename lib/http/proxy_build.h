// The proxy handler with its way to the general client passed in, so that a
// program using only LoopbackProxy links no libcurl (see proxy_client.cc).
#pragma once

#include <functional>

#include "lib/http/proxy.h"

namespace http {

using ProxyRelay = std::function<void(int status, Header& header, Reader& body)>;
using ProxyFail = std::function<void(const base::Error& e)>;
// Sends the outgoing request through the general client, then relays its
// answer or fails.
using GeneralSend = std::function<void(ClientRequest& out, const ProxyRelay& relay, const ProxyFail& fail)>;

// The proxy handler; without general every request goes on its own thread.
base::Result<Handler> BuildProxy(ProxyOptions opts, GeneralSend general);

}  // namespace http
