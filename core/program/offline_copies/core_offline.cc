#include "core/program/offline_copies/core_offline.h"

#include <cstdlib>

#include "core/program/offline_copies/wiring.h"
#include "core/system/config/config.h"
#include "lib/base/filepath.h"
#include "lib/http/url.h"

namespace fernwick::mirror {

void OpenOffline(hoststate::App& a) {
  hoststate::Runtime& rt = *a.rt;
  auto dir = CopiesDir();
  if (!dir) {
    a.Logf("Offline copies are unavailable: {}", dir.error().message());
    return;
  }
  Policy policy = rt.cfg ? PolicyFor(rt.cfg->OfflineSettings()) : PolicyFor({});
  const char* ups = std::getenv("FERNWICK_OFFLINE_TEST_UPSTREAM");
  config::Config* cfg = rt.cfg.get();
  auto copies = OpenCopies(*dir, policy, TestUpstreams(ups ? ups : ""), [cfg] { return cfg && !cfg->OfflineCopies(); });
  if (!copies) {
    a.Logf("Offline copies are unavailable: {}", copies.error().message());
    return;
  }
  auto real = base::filepath::EvalSymlinks(*dir);
  rt.mirror_dir = real ? *real : *dir;
  rt.offline = std::shared_ptr<Copies>(std::move(*copies));
}

std::string OfflineBoot(hoststate::App& a, std::string_view page) {
  const auto& c = a.rt->offline;
  if (!c || c->off()) return std::string(page);
  return WithBootTag(page);
}

bool ServeOffline(hoststate::App& a, http::ResponseWriter& w, http::Request& r, std::string_view host) {
  const auto& c = a.rt->offline;
  if (!c || !Owns(r.path())) return false;
  auto hp = http::SplitHostPort(host);
  c->handler->Serve(w, r, hp ? hp->first : std::string(host));
  return true;
}

OfflineFacts Facts(hoststate::App& a) {
  const auto& c = a.rt->offline;
  if (!c) return {};
  auto [bytes, files] = c->store->Usage();
  return {true, bytes, files};
}

std::optional<std::string> ClearOffline(hoststate::App& a) {
  const auto& c = a.rt->offline;
  if (!c) return std::nullopt;
  auto st = c->store->Clear();
  if (st) return std::nullopt;
  a.Logf("Could not clear offline copies: {}", st.error().message());
  return st.error().message();
}

void ApplyPolicy(hoststate::App& a) {
  const auto& c = a.rt->offline;
  if (!c || !a.rt->cfg) return;
  c->store->SetPolicy(PolicyFor(a.rt->cfg->OfflineSettings()));
}

void FlushOffline(hoststate::App& a) {
  const auto& c = a.rt->offline;
  if (!c) return;
  if (auto st = c->store->Flush(); !st) a.Logf("Could not write the offline copies' indexes: {}", st.error().message());
}

}  // namespace fernwick::mirror
