// The wire command's requests to the page helper bus and the search for
// the origin that answers them: each candidate is asked in order, answers
// are classified, and when none is useful the error says why (which
// WireReport turns into the command's exit code).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/fernwick/wire_targets.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/client.h"

namespace fernwick::fernwick {

// Error codes of the search, and the both-serve refusal.
inline constexpr std::string_view kWireRecovery = "wire_recovery";
inline constexpr std::string_view kWireNoSite = "wire_no_site";
inline constexpr std::string_view kWireNotRunning = "wire_not_running";
inline constexpr std::string_view kWireBothServe = "wire_both_serve";

enum class WireClass { kSuccess, kRefused, kRecovery, kNotServed, kNotUseful };
// How an answer counts for a request that wants content type `wanted`.
WireClass WireClassify(int status, std::string_view content_type, std::string_view wanted);

using WireResponse = std::unique_ptr<http::ClientResponse>;
using WireRequestFn = std::function<base::Result<WireResponse>(const WireCandidate&)>;

// An answer and the candidate that gave it.
struct WireAnswer {
  WireResponse resp;
  WireCandidate cand;
};
// Asks each candidate in order: the first success, else the first refused
// answer, else an error with one of the codes above.
base::Result<WireAnswer> WireTry(const std::vector<WireCandidate>& cands, std::string_view wanted,
                                 const WireRequestFn& request);

// Prints the error of a failed search for file; the exit code.
int WireReport(std::FILE* err, const std::string& file, const base::Error& e);

// The query of a subscription: file, and for the handler role and mode.
std::string WireSubscribeQuery(const std::string& file, bool handler, const std::string& mode);
// GET /_/wire/subscribe on the candidate (no time limit: ctx ends it).
base::Result<WireResponse> WireSubscribe(const http::Client& client, const base::Context& ctx, const WireCandidate& c,
                                         const std::string& file, bool handler, const std::string& mode,
                                         const std::string& last_id);
// POST /_/wire/send of body on the candidate, at most 10 s.
base::Result<WireResponse> WirePost(const http::Client& client, const base::Context& ctx, const WireCandidate& c,
                                    const std::string& body);
// Reads at most 64 KiB of an answer's body (the text, trimmed of nothing).
std::string WireDrain(http::ClientResponse& resp);

// Fails with kWireBothServe when ancestors of both the core and the older
// local app answer an observer subscription to file.
base::Status WireAmbiguity(const http::Client& client, const base::Context& ctx,
                           const std::vector<WireCandidate>& cands, const std::string& file);

// The client the command uses: no proxy, no redirects, no compression.
const http::Client& WireClient();

}  // namespace fernwick::fernwick
