#include "core/program/agent_host/session_lane.h"

#include "core/program/agent_host/session_hub.h"
#include "core/program/page_commands/wiring.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/tiers.h"
#include "core/shared/app_records/records.h"
#include "core/trust/tiers/store.h"

namespace fernwick::flows {
namespace {

using agentlane::Failure;
using agentlane::Fault;
using hoststate::App;

agentlane::Error Ended(const base::Context& ctx) { return Failure(Fault::kOther, ctx.Err().error().message()); }

agentlane::SessionBinding Shown(const sessionbind::Binding& b) {
  return {b.id, b.path, b.kind, b.session, b.cwd, b.name, b.on_notify, b.source, b.created_at};
}

class NoticingAccess : public agentlane::Access {
 public:
  NoticingAccess(App& a, std::string path, std::shared_ptr<agentlane::Access> inner)
      : a_(a), path_(std::move(path)), inner_(std::move(inner)) {}
  agentlane::Outcome<agentlane::Tagged> Read(const base::Context& ctx) override { return inner_->Read(ctx); }
  std::string Stamp(const base::Context& ctx) override { return inner_->Stamp(ctx); }
  agentlane::Outcome<agentlane::Tagged> ReadData(const base::Context& ctx) override { return inner_->ReadData(ctx); }
  agentlane::Outcome<agentlane::WriteResult> Restore(const base::Context& ctx, const std::string& v,
                                                     const std::string& if_match, const std::string& op) override {
    return Told(inner_->Restore(ctx, v, if_match, op));
  }
  agentlane::Outcome<agentlane::WriteResult> Save(const base::Context& ctx, std::string bytes,
                                                  const std::string& if_match, const std::string& op) override {
    return Told(inner_->Save(ctx, std::move(bytes), if_match, op));
  }
  agentlane::Outcome<std::string> Version(const base::Context& ctx, const std::string& v) override {
    return inner_->Version(ctx, v);
  }
  agentlane::Outcome<agentlane::VersionPage> Versions(const base::Context& ctx, const std::string& cursor,
                                                      int64_t limit) override {
    return inner_->Versions(ctx, cursor, limit);
  }
  agentlane::Outcome<agentlane::WriteResult> WriteData(const base::Context& ctx,
                                                       const agentlane::DataWrite& w) override {
    return Told(inner_->WriteData(ctx, w));
  }

 private:
  agentlane::Outcome<agentlane::WriteResult> Told(agentlane::Outcome<agentlane::WriteResult> r) {
    if (r && r->changed) NoteAgentFileUpdated(a_, path_, agentturns::kSourceLane);
    return r;
  }
  App& a_;
  std::string path_;
  std::shared_ptr<agentlane::Access> inner_;
};

}  // namespace

agentlane::Outcome<agentlane::SessionBinding> PutLaneBinding(App& a, const base::Context& ctx,
                                                             const agentlane::SessionBinding& b) {
  if (ctx.Done()) return std::unexpected(Ended(ctx));
  pagecmd::PageCommands(a);
  pagecmd::GateHost& gh = a.page_commands->host;
  std::string path = gh.CanonicalPath(b.path);
  if (!ResolveDocument(a, path)) return std::unexpected(Failure(Fault::kNotReachable));
  if (a.apps && gh.InstalledAppOwner(path)) return std::unexpected(Failure(Fault::kBindingRefused));
  if (gh.SharedOn(path)) return std::unexpected(Failure(Fault::kBindingRefused));
  auto decided = gh.DecideOwner(path);
  if (!decided || decided->owner != pageapps::kYours) return std::unexpected(Failure(Fault::kBindingRefused));
  sessionbind::Binding nb;
  nb.path = path;
  nb.kind = b.kind;
  nb.session = b.session;
  nb.cwd = b.cwd;
  nb.name = b.name;
  nb.on_notify = b.on_notify;
  nb.source = "agent-lane";
  nb.mark = decided->mark;
  auto stored = AgentHub(a).bindings.Put(nb);
  if (!stored) {
    if (stored.error().Is(sessionbind::kInvalidBinding)) return std::unexpected(Failure(Fault::kInvalidBinding));
    return std::unexpected(Failure(Fault::kOther, stored.error().message()));
  }
  if (a.tiers) {
    const tier::Store* store = a.tiers->Store();
    if (store && !store->PathTrust(path).second) (void)a.tiers->RecordMadeDocument(path, "command");
  }
  return Shown(*stored);
}

agentlane::Outcome<std::pair<agentlane::SessionBinding, bool>> GetLaneBinding(App& a, const base::Context& ctx,
                                                                              const std::string& path) {
  if (ctx.Done()) return std::unexpected(Ended(ctx));
  pagecmd::PageCommands(a);
  auto [b, found] = AgentHub(a).bindings.ForPath(a.page_commands->host.CanonicalPath(path));
  if (!found) return std::pair{agentlane::SessionBinding{}, false};
  return std::pair{Shown(b), true};
}

agentlane::Outcome<bool> DeleteLaneBinding(App& a, const base::Context& ctx, const std::string& id) {
  if (ctx.Done()) return std::unexpected(Ended(ctx));
  auto removed = AgentHub(a).bindings.Delete(id);
  if (!removed) return std::unexpected(Failure(Fault::kOther, removed.error().message()));
  return *removed;
}

agentlane::Outcome<bool> ReportLaneTurn(App& a, const base::Context& ctx, const std::string& turn_id,
                                        const std::string& text, bool done) {
  if (ctx.Done()) return std::unexpected(Ended(ctx));
  agentturns::Manager& turns = AgentHub(a).turns;
  return done ? turns.ReportDone(turn_id, text) : turns.ReportStatus(turn_id, text);
}

std::shared_ptr<agentlane::Access> TurnNoticingAccess(App& a, std::string path,
                                                      std::shared_ptr<agentlane::Access> access) {
  return std::make_shared<NoticingAccess>(a, std::move(path), std::move(access));
}

}  // namespace fernwick::flows
