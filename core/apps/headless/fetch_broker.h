// The fetch broker: a service's net.fetch power call, made by the core on
// the service's behalf. One HTTP or HTTPS request over a connection of its
// own (no reuse, no proxy, no redirects followed) that never reaches this
// computer or a private network (fetch_guard.h), with bounded sizes and
// waits.
//
// Arguments (raw JSON): {"url", "method" (empty: GET), "headers" (one value
// per name), "bodyBase64" (padded standard base64)}. The value of a
// success, whatever the status: {"bodyBase64", "headers" (canonical names,
// values joined by ", "), "status", "statusText", "url"}. A failure carries
// a code and a sentence (texts.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "core/apps/headless/service.h"
#include "lib/base/context.h"

namespace fernwick::svcrun {

// The largest request body after decoding, and the largest answer body.
inline constexpr size_t kMaxFetchRequestBody = 4 * 1024 * 1024;
inline constexpr size_t kMaxFetchResponseBody = 16 * 1024 * 1024;

// Connecting (each address), the TLS handshake, and the wait for the
// answer's header once the request went out.
inline constexpr std::chrono::seconds kFetchConnectLimit{10};
inline constexpr std::chrono::seconds kFetchHandshakeLimit{10};
inline constexpr std::chrono::seconds kFetchHeaderLimit{30};

// Makes the fetch; ctx is the power call's (it ends when the service gives
// the call up or stops).
PowerReply BrokerFetch(const base::Context& ctx, std::string_view args);

}  // namespace fernwick::svcrun
