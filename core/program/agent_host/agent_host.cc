#include "core/program/agent_host/agent_host.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/agents/lane/handler.h"
#include "core/program/agent_host/agent_parts.h"
#include "core/program/agent_host/session_lane.h"
#include "core/program/cli/version.h"
#include "core/program/doc_access/document_access.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/sites.h"
#include "core/program/sites/tiers.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/pages/session/manager.h"
#include "core/served/mounts/owner.h"
#include "core/system/config/config.h"
#include "core/system/platform/download_mark.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {
namespace {

using agentlane::Document;
using hoststate::App;

namespace fp = base::filepath;

constexpr const char* kProductHost = "fernwick.localhost";

// A document that arrived from elsewhere and that nobody claimed: marked as
// downloaded and not made by the program itself.
bool ListedAsStranger(App& a, const std::string& path) {
  if (!platform::Downloaded(path)) return false;
  return !(a.tiers && a.tiers->MadeByFernwick(path));
}

// The address where some site serves path (its registry knows it), if any.
std::optional<std::string> OpenURL(App& a, const std::string& path) {
  std::lock_guard lk(a.mu);
  std::string rel;
  std::shared_ptr<Site> site = LookupLocked(a, path, &rel);
  if (!site || site->Closed()) return std::nullopt;
  return site->URL(rel);
}

// The address of a trusted folder's own site ("" when it has none now).
std::string TrustedSiteOrigin(App& a, const std::string& folder) {
  std::lock_guard lk(a.mu);
  std::shared_ptr<Site> site = OwnSiteLocked(a, folder);
  return site ? "http://" + site->host : "";
}

// The open single files: each document a live site has registered, with
// its address; a path several sites know keeps the first. Documents of a
// folder are the folder walk's, unless they are strangers.
std::map<std::string, std::string> OpenFiles(App& a) {
  std::vector<std::pair<std::string, std::string>> seen;
  {
    std::lock_guard lk(a.mu);
    for (const auto& site : a.sites) {
      if (site->Closed() || !site->sessions) continue;
      for (const auto& reg : site->sessions->Registrations()) {
        if (!site->sessions->LookupByPath(reg.path)) continue;
        auto rel = fp::Rel(site->anchor, reg.path);
        if (!rel) continue;
        seen.emplace_back(reg.path, site->URL(*rel));
      }
    }
  }
  std::map<std::string, std::string> out;
  for (auto& [path, url] : seen) {
    if (out.contains(path)) continue;
    auto owner = ResolveDocument(a, path);
    if (!owner) continue;
    if (owner->kind != kOwnerNone && !ListedAsStranger(a, path)) continue;
    out.emplace(path, std::move(url));
  }
  return out;
}

class AgentHost : public agentlane::Host, public agentlane::BindingHost, public agentlane::TurnHost {
 public:
  explicit AgentHost(App& a) : a_(a) {}

  // The path is resolved and its owner found once: the access and the
  // record both come from that one answer.
  agentlane::Outcome<agentlane::Opened> Open(const base::Context&, const std::string& path) override {
    auto fail = [](const base::Error& e) { return std::unexpected(AgentError(access::Plain(e))); };
    auto resolved = DocumentPath(path);
    if (!resolved) return fail(resolved.error());
    auto owner = OwnerOfResolved(a_, *resolved);
    if (!owner) return fail(owner.error());
    auto access = DocumentAccessOf(a_, *resolved, *owner);
    if (!access) return fail(access.error());
    return agentlane::Opened{TurnNoticingAccess(a_, path, NewAgentAccess(std::move(*access))),
                            AgentDocument(a_, path, *owner)};
  }

  agentlane::Outcome<agentlane::SessionBinding> PutBinding(const base::Context& ctx,
                                                           const agentlane::SessionBinding& b) override {
    return PutLaneBinding(a_, ctx, b);
  }
  agentlane::Outcome<std::pair<agentlane::SessionBinding, bool>> GetBinding(const base::Context& ctx,
                                                                            const std::string& path) override {
    return GetLaneBinding(a_, ctx, path);
  }
  agentlane::Outcome<bool> DeleteBinding(const base::Context& ctx, const std::string& id) override {
    return DeleteLaneBinding(a_, ctx, id);
  }
  agentlane::Outcome<bool> ReportTurnStatus(const base::Context& ctx, const std::string& turn,
                                            const std::string& text) override {
    return ReportLaneTurn(a_, ctx, turn, text, false);
  }
  agentlane::Outcome<bool> ReportTurnDone(const base::Context& ctx, const std::string& turn,
                                          const std::string& note) override {
    return ReportLaneTurn(a_, ctx, turn, note, true);
  }

  agentlane::Outcome<agentlane::Listing> List(const base::Context& ctx, int64_t limit) override {
    if (ctx.Done()) return std::unexpected(agentlane::Failure(agentlane::Fault::kOther, ctx.Err().error().message()));
    std::map<std::string, std::string> open = OpenFiles(a_);
    std::vector<Document> docs;
    std::set<std::string> taken;
    auto add = [&](Document d) {
      if (!taken.insert(d.path).second) return;
      if (auto it = open.find(d.path); it != open.end()) {
        d.url = it->second;
        d.open = true;
      }
      docs.push_back(std::move(d));
    };
    auto stop = [&] { return limit > 0 && static_cast<int64_t>(docs.size()) > limit; };
    std::vector<config::ServedFolder> served = a_.rt->cfg->ServedFolderList();
    int port = a_.rt->port.load();
    for (const config::ServedFolder& f : served) {
      if (!f.Serving) continue;
      std::string origin = fmt::format("http://{}.{}:{}", f.Name, kProductHost, port);
      WalkAgentFolder(f.Path, ctx, stop, [&](const std::string& rel, const std::string& abs) {
        add(Document{abs, servedmount::OwnerURL(origin, rel), f.Name, "served", false});
      });
    }
    for (const config::TrustedFolder& t : a_.rt->cfg->TrustedFolderList()) {
      bool walked = std::any_of(served.begin(), served.end(),
                                [&](const config::ServedFolder& f) { return f.Serving && f.Path == t.Path; });
      if (walked) continue;
      std::string origin = TrustedSiteOrigin(a_, t.Path);
      std::string name = fp::Base(t.Path);
      WalkAgentFolder(t.Path, ctx, stop, [&](const std::string& rel, const std::string& abs) {
        std::string url = origin.empty() || ListedAsStranger(a_, abs) ? "" : servedmount::OwnerURL(origin, rel);
        add(Document{abs, std::move(url), name, "trusted", false});
      });
    }
    for (const auto& [path, url] : open) {
      if (!taken.insert(path).second) continue;
      docs.push_back(Document{path, url, "", "open", true});
    }
    std::sort(docs.begin(), docs.end(), [](const Document& x, const Document& y) { return x.path < y.path; });
    agentlane::Listing out;
    if (limit > 0 && static_cast<int64_t>(docs.size()) > limit) {
      docs.resize(static_cast<size_t>(limit));
      out.truncated = true;
    }
    out.documents = std::move(docs);
    return out;
  }

  std::string Version() override { return client::kVersion; }

 private:
  App& a_;
};

}  // namespace

std::shared_ptr<agentlane::Host> NewAgentHost(App& a) { return std::make_shared<AgentHost>(a); }

const http::Handler& AgentLane(App& a) {
  std::call_once(a.lane_once, [&a] {
    a.lane = agentlane::Handler(NewAgentHost(a), a.rt->port.load(),
                                agentlane::Options{a.rt->agent_token, a.rt->agent_token_file, {}});
  });
  return a.lane;
}

Document AgentDocument(App& a, const std::string& path) {
  auto owner = ResolveDocument(a, path);
  if (!owner) {
    Document d{path, "", "", "", false};
    if (auto url = OpenURL(a, path)) {
      d.url = *url;
      d.open = true;
    }
    return d;
  }
  return AgentDocument(a, path, *owner);
}

Document AgentDocument(App& a, const std::string& path, const Owner& owner) {
  Document d{path, "", "", "", false};
  if (auto url = OpenURL(a, path)) {
    d.url = *url;
    d.open = true;
  }
  switch (owner.kind) {
    case kOwnerTrusted: {
      d.kind = "trusted";
      d.folder = fp::Base(owner.folder_path);
      if (!d.open && !ListedAsStranger(a, path)) {
        std::string origin = TrustedSiteOrigin(a, owner.folder_path);
        if (!origin.empty()) d.url = servedmount::OwnerURL(origin, owner.relative_path);
      }
      break;
    }
    case kOwnerServed: {
      d.kind = "served";
      d.open = false;
      if (auto f = a.rt->cfg->ServedFolderByID(owner.folder_id)) {
        d.folder = f->Name;
        d.url = servedmount::OwnerURL(owner.public_origin, owner.relative_path);
      }
      break;
    }
    default: d.kind = "open";
  }
  return d;
}

}  // namespace fernwick::flows
