#include "core/program/cli/wire_probe.h"
#include "core/program/cli/terminal_text.h"

#include <chrono>

#include <fmt/format.h>

#include "core/shell/planner/command_tables.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::client {

namespace {

constexpr size_t kDrainLimit = 65'536;
constexpr auto kAmbiguityProbe = std::chrono::seconds(3);

constexpr std::string_view kTextRecovery = "this address is held by Fernwick's recovery page, so nothing is open here";
constexpr std::string_view kTextNoSite = "no Fernwick site is serving this file; open it first";
constexpr std::string_view kTextNotRunning = "Fernwick is not running, or has never served this file's folder";
constexpr std::string_view kTextBothServe = "both Fernwick and Corvanta Local serve this file";

// The transport settings of one of the wire command's clients.
void Apply(const appcore::WireClientSettings& s, http::PlainRequest& req) {
  req.connect_timeout = s.connect_timeout;
  req.header_timeout = s.header_wait;
  req.timeout = s.request_limit;
}

}  // namespace

WireClass WireClassify(int status, std::string_view content_type, std::string_view wanted) {
  if (status == 404) return base::Contains(content_type, "text/html") ? WireClass::kRecovery : WireClass::kNotServed;
  if (status >= 300 && status <= 399) return WireClass::kNotUseful;
  if (status == 200) return base::Contains(content_type, wanted) ? WireClass::kSuccess : WireClass::kNotUseful;
  return WireClass::kRefused;
}

base::Error WireSearchError(bool recovery_ancestor, bool not_served, bool recovery_other) {
  if (recovery_ancestor) return base::Error(std::string(kTextRecovery), kWireRecovery);
  if (not_served) return base::Error(std::string(kTextNoSite), kWireNoSite);
  if (recovery_other) return base::Error(std::string(kTextRecovery), kWireRecovery);
  return base::Error(std::string(kTextNotRunning), kWireNotRunning);
}

int WireReport(std::FILE* err, const std::string& file, const base::Error& e) {
  fmt::print(err, "fernwick wire: {} ({})\n", ForTerminal(e.message()), ForTerminal(file));
  if (e.Is(kWireNoSite)) return 4;
  if (e.Is(kWireRecovery)) return 3;
  if (e.Is(kWireBothServe)) return 8;
  fmt::print(err, "fernwick wire: if the page is open, its address is in the browser's address bar; pass it with --origin\n");
  return 2;
}

std::string WireSubscribeQuery(const std::string& file, bool handler, const std::string& mode) {
  http::Values q;
  q.Set("file", file);
  if (handler) {
    q.Set("role", "handler");
    if (!mode.empty()) q.Set("mode", mode);
  }
  return q.Encode();
}

base::Result<WireResponse> WireSubscribe(const http::PlainClient& client, const base::Context& ctx,
                                         const WireCandidate& c, const std::string& file, bool handler,
                                         const std::string& mode, const std::string& last_id) {
  http::PlainRequest req;
  req.port = c.port;
  req.target = "/_/wire/subscribe?" + WireSubscribeQuery(file, handler, mode);
  req.header.Set("Host", c.HostHeader());
  req.header.Set("Accept", "text/event-stream");
  if (!last_id.empty()) req.header.Set("Last-Event-ID", last_id);
  req.context = ctx;
  Apply(appcore::kWireStreamClient, req);
  return client.Do(req);
}

base::Result<std::unique_ptr<http::PlainAnswer>> WirePost(const http::PlainClient& client, const WireCandidate& c,
                                                          const std::string& body) {
  http::PlainRequest req;
  req.method = "POST";
  req.port = c.port;
  req.target = "/_/wire/send";
  req.header.Set("Host", c.HostHeader());
  req.header.Set("Content-Type", "application/json");
  req.body = body;
  Apply(appcore::kWireSendClient, req);
  return std::make_unique<http::PlainAnswer>(TRY(client.Fetch(req, kDrainLimit)));
}

std::string WireDrain(http::PlainResponse& resp) { return resp.ReadBody(kDrainLimit).value_or(""); }

base::Status WireAmbiguity(const http::PlainClient& client, const base::Context& ctx,
                           const std::vector<WireCandidate>& cands, const std::string& file) {
  bool core = false, local = false;
  for (const auto& c : cands) {
    if (!c.ancestor) continue;
    core = core || c.source == kWireSourceCore;
    local = local || c.source == kWireSourceLocal;
  }
  if (!core || !local) return {};
  const WireCandidate* live_core = nullptr;
  const WireCandidate* live_local = nullptr;
  for (const auto& c : cands) {
    if (!c.ancestor) continue;
    const WireCandidate*& slot = c.source == kWireSourceCore ? live_core : live_local;
    if ((c.source != kWireSourceCore && c.source != kWireSourceLocal) || slot) continue;
    base::Context probe = base::WithTimeout(ctx, kAmbiguityProbe);
    auto resp = WireSubscribe(client, probe, c, file, false, "", "");
    if (resp && WireClassify((*resp)->status, (*resp)->header.Get("Content-Type"), "text/event-stream") ==
                    WireClass::kSuccess) {
      slot = &c;
    }
    resp = base::Fail("closed");  // the answer is closed before the next probe
    probe.Cancel();
  }
  if (!live_core || !live_local) return {};
  return base::Fail(fmt::format("{}: Fernwick at {} and Corvanta Local at {}; pass --origin or --port to choose one",
                                kTextBothServe, live_core->Origin(), live_local->Origin()),
                    kWireBothServe);
}

const http::PlainClient& WireClient() {
  static const http::PlainClient client;
  return client;
}

}  // namespace fernwick::client
