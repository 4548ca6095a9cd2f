// The wire command's requests to the page helper bus and the search for
// the origin that answers them: each candidate is asked in order, answers
// are classified, and when none is useful the error says why (which
// WireReport turns into the command's exit code).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/program/cli/wire_targets.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/plain_client.h"

namespace fernwick::client {

// Error codes of the search, and the both-serve refusal.
inline constexpr std::string_view kWireRecovery = "wire_recovery";
inline constexpr std::string_view kWireNoSite = "wire_no_site";
inline constexpr std::string_view kWireNotRunning = "wire_not_running";
inline constexpr std::string_view kWireBothServe = "wire_both_serve";

enum class WireClass { kSuccess, kRefused, kRecovery, kNotServed, kNotUseful };
// How an answer counts for a request that wants content type `wanted`.
WireClass WireClassify(int status, std::string_view content_type, std::string_view wanted);

using WireResponse = std::unique_ptr<http::PlainResponse>;

// An answer and the candidate that gave it.
template <typename R>
struct WireAnswerOf {
  std::unique_ptr<R> resp;
  WireCandidate cand;
};
using WireAnswer = WireAnswerOf<http::PlainResponse>;

// The error of a search that found no useful answer, by what was seen.
base::Error WireSearchError(bool recovery_ancestor, bool not_served, bool recovery_other);

// Asks each candidate in order: the first success, else the first refused
// answer, else an error with one of the codes above. R has `status` and
// `header` (a streamed or a whole answer).
template <typename R>
base::Result<WireAnswerOf<R>> WireTryOf(
    const std::vector<WireCandidate>& cands, std::string_view wanted,
    const std::function<base::Result<std::unique_ptr<R>>(const WireCandidate&)>& request) {
  std::optional<WireAnswerOf<R>> refused;
  bool recovery_ancestor = false, recovery_other = false, not_served = false;
  for (const auto& c : cands) {
    auto resp = request(c);
    if (!resp) continue;
    switch (WireClassify((*resp)->status, (*resp)->header.Get("Content-Type"), wanted)) {
      case WireClass::kSuccess:
        return WireAnswerOf<R>{std::move(*resp), c};
      case WireClass::kRefused:
        if (!refused) refused = WireAnswerOf<R>{std::move(*resp), c};
        break;
      case WireClass::kRecovery:
        (c.ancestor ? recovery_ancestor : recovery_other) = true;
        break;
      case WireClass::kNotServed:
        not_served = true;
        break;
      case WireClass::kNotUseful:
        break;
    }
  }
  if (refused) return std::move(*refused);
  return std::unexpected(WireSearchError(recovery_ancestor, not_served, recovery_other));
}

using WireRequestFn = std::function<base::Result<WireResponse>(const WireCandidate&)>;
inline base::Result<WireAnswer> WireTry(const std::vector<WireCandidate>& cands, std::string_view wanted,
                                        const WireRequestFn& request) {
  return WireTryOf<http::PlainResponse>(cands, wanted, request);
}

// Prints the error of a failed search for file; the exit code.
int WireReport(std::FILE* err, const std::string& file, const base::Error& e);

// The query of a subscription: file, and for the handler role and mode.
std::string WireSubscribeQuery(const std::string& file, bool handler, const std::string& mode);
// GET /_/wire/subscribe on the candidate: connected within 2 s and the
// header within 5 s, then no time limit (ctx ends it).
base::Result<WireResponse> WireSubscribe(const http::PlainClient& client, const base::Context& ctx,
                                         const WireCandidate& c, const std::string& file, bool handler,
                                         const std::string& mode, const std::string& last_id);
// POST /_/wire/send of body on the candidate, at most 10 s (the header
// within 5 s), over the
// client's kept connection; the answer's first 64 KiB.
base::Result<std::unique_ptr<http::PlainAnswer>> WirePost(const http::PlainClient& client, const WireCandidate& c,
                                                          const std::string& body);
// Reads at most 64 KiB of an answer's body (the text, trimmed of nothing).
std::string WireDrain(http::PlainResponse& resp);

// Fails with kWireBothServe when ancestors of both the core and the older
// local app answer an observer subscription to file.
base::Status WireAmbiguity(const http::PlainClient& client, const base::Context& ctx,
                           const std::vector<WireCandidate>& cands, const std::string& file);

// The client of the command's subscriptions.
const http::PlainClient& WireClient();

}  // namespace fernwick::client
