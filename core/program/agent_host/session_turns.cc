#include "core/program/agent_host/session_turns.h"

#include <mutex>

#include "core/agents/conversations/session.h"
#include "core/agents/lane/lane.h"
#include "core/agents/turns/envelope.h"
#include "core/agents/turns/handles.h"
#include "core/program/agent_host/agent_host.h"
#include "core/program/agent_host/session_hub.h"
#include "core/program/doc_access/document_access.h"
#include "core/program/page_commands/wiring.h"
#include "core/program/sites/owner.h"
#include "core/shared/app_records/records.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"

namespace fernwick::flows {
namespace {

using hoststate::App;
using namespace std::chrono_literals;

constexpr std::string_view kTurnsSessionsOff =
    "Turn on agent sessions in Fernwick Settings under AI Editing to send edits here.";

void Changed(App& a) {
  if (a.rt->core) a.rt->core->Changed();
}

pagegate::Need NeedFor(std::string_view capability) {
  pagegate::Need n;
  n.capability = std::string(capability);
  n.refuse_apps = n.refuse_shared = n.need_trusted = n.folder_rule = true;
  if (capability == "agent.turn") n.ask_folder_claim = n.pinned = n.fetch_pinned = true;
  return n;
}

pagecmd::GateHost& GateHostOf(App& a) {
  pagecmd::PageCommands(a);
  return a.page_commands->host;
}

// The folder of the served or trusted folder that holds path ("" when none).
std::string AgentRootFor(App& a, const std::string& path) {
  auto owner = ResolveDocument(a, path);
  if (!owner || (owner->kind != kOwnerServed && owner->kind != kOwnerTrusted)) return {};
  return owner->folder_path;
}

// The session a binding names: as its source knows it, else made from the
// binding (not live, not resumable).
std::optional<sessions::Session> SessionOf(AgentSessionHub& hub, const base::Context& ctx, const std::string& kind,
                                           const std::string& id, const std::string& name, const std::string& cwd) {
  if (sessions::Source* src = hub.SourceOf(kind)) {
    auto [s, found] = src->Get(ctx, id);
    if (found) return s;
  }
  if (!sessions::ValidKind(kind) || !sessions::ValidUUID(id)) return std::nullopt;
  sessions::Session s;
  s.kind = kind;
  s.id = id;
  s.name = name;
  s.cwd = cwd;
  return s;
}

std::string RelayMessage(const std::string& path, const std::string& envelope, const std::string& turn) {
  return fmt::format("Fernwick edit request for {}.\n", ShellQuote(path)) +
         fmt::format("Read the instruction and target details from: {}\n", ShellQuote(envelope)) +
         fmt::format("Edit the HTML file through Fernwick's agent lane (/_/agent/v1) using the operationId and etag in "
                     "that file (on 412, re-read the file and reapply), or edit the file directly. Report progress "
                     "with: fernwick agent status {} \"<note>\". When finished, run: fernwick agent done {} [--note "
                     "\"<summary>\"].",
                     turn, turn);
}

base::Result<server::SessionTurnResult> Refused(std::string_view text) { return base::Fail(std::string(text)); }

}  // namespace

bool AgentSessionsOffered(App& a, const std::string& path) {
  if (!a.rt->cfg->AgentSessionsEnabled()) return false;
  pagecmd::GateHost& gh = GateHostOf(a);
  std::string canonical = gh.CanonicalPath(path);
  if (a.apps && gh.InstalledAppOwner(canonical)) return false;
  if (gh.SharedOn(canonical)) return false;
  auto decided = gh.DecideOwner(canonical);
  return decided && decided->owner == pageapps::kYours;
}

json::Value ListAgentSessions(App& a, const base::Context& ctx, const std::string& path, const std::string& root,
                              const std::string& document_url) {
  agentturns::ListResult off;
  if (!a.rt->cfg->AgentSessionsEnabled()) return agentturns::ToJson(off);
  pagecmd::GateHost& gh = GateHostOf(a);
  std::string canonical = gh.CanonicalPath(path);
  std::string r = root.empty() ? AgentRootFor(a, canonical) : root;
  pagegate::Decision d = a.page_commands->gate.Check(ctx, {canonical, r, document_url}, NeedFor("agent.list"));
  if (!d.answer.code.empty()) return agentturns::ToJson(off);
  AgentSessionHub& hub = AgentHub(a);
  std::vector<sessions::Session> list;
  for (sessions::Source* src : {hub.SourceOf(sessions::kClaude), hub.SourceOf(sessions::kAgy)}) {
    auto found = src->List(ctx);
    if (found) list.insert(list.end(), found->begin(), found->end());
  }
  std::optional<sessions::Session> bound;
  auto [b, has] = hub.bindings.ForPath(d.result.path);
  if (has && b.mark == d.result.mark) bound = SessionOf(hub, ctx, b.kind, b.session, b.name, b.cwd);
  return agentturns::ToJson(agentturns::MintHandles(d.result.path, bound, list));
}

base::Result<server::SessionTurnResult> RunAgentSessionTurn(App& a, const base::Context& ctx,
                                                            const std::function<void(const std::string&)>& status,
                                                            const server::SessionTurnRequest& req) {
  if (!a.rt->cfg->AgentSessionsEnabled()) return Refused(kTurnsSessionsOff);
  pagecmd::GateHost& gh = GateHostOf(a);
  std::string canonical = gh.CanonicalPath(req.document);
  std::string url = req.document_url.empty() ? AgentDocument(a, canonical).url : req.document_url;
  pagegate::Decision d =
      a.page_commands->gate.Check(ctx, {canonical, AgentRootFor(a, canonical), url}, NeedFor("agent.turn"));
  if (!d.answer.code.empty()) {
    return Refused(d.answer.text.empty() ? "This HTML file cannot send to agent sessions." : d.answer.text);
  }
  const std::string path = d.result.path;
  std::optional<agentturns::HandleEntry> entry = agentturns::ResolveHandle(path, req.session_handle);
  if (!entry) return Refused("That session is no longer available. Reopen the menu to pick a session.");
  auto access = DocumentAccessFor(a, path);
  if (!access) return Refused("This HTML file cannot be read right now.");
  auto doc = (*access)->Read(ctx);
  if (!doc) return Refused("This HTML file cannot be read right now.");
  std::string turn = agentturns::NewTurnID();
  if (turn.empty()) return Refused("Fernwick could not start this turn.");
  auto before = (*access)->KeepVersion(ctx, doc->bytes);
  if (!before) return Refused("The current version could not be stored in history, so nothing was sent.");

  AgentSessionHub& hub = AgentHub(a);
  agentturns::Envelope env;
  env.turn_id = turn;
  env.file = path;
  env.agent_lane_doc_id = agentlane::IDFromPath(path);
  env.etag = doc->etag;
  env.operation_id = "session-turn:" + turn;
  env.edit_id = req.edit_id;
  env.tag = req.tag;
  env.instruction = req.comment;
  env.quote = req.quote;
  env.context_refs = req.context_refs;
  env.created_at = base::FormatRFC3339(hub.clock->Now());
  auto files = agentturns::WriteEnvelope(hub.config_dir, req.element_html, env);
  if (!files) return Refused("Fernwick could not write this turn's request.");

  std::string label = entry->label.empty() ? std::string(sessions::LabelFor(entry->kind)) : entry->label;
  // Status texts reach the caller only while this call runs: the manager
  // and lane reports call it from their own tasks, and a call under way when
  // the turn ends is waited for.
  // The delivery's own status is said only while nothing of the agent's
  // progress was: an agent that edits at once is heard from before the
  // delivery returns, and the tab is not sent back to waiting.
  struct StatusGate {
    std::mutex mu;
    bool open = true;
    bool progressed = false;
  };
  auto gate = std::make_shared<StatusGate>();
  std::function<void(const std::string&)> gated;
  if (status) {
    gated = [gate, &status](const std::string& text) {
      std::lock_guard lk(gate->mu);
      gate->progressed = true;
      if (gate->open) status(text);
    };
  }
  base::Context turn_ctx = base::WithCancel(ctx);
  auto done = std::make_shared<base::Chan<agentturns::Completion>>(1);
  agentturns::ActiveTurn t{.turn_id = turn,
                           .file = path,
                           .target_label = label,
                           .kind = entry->kind,
                           .started = hub.clock->Now(),
                           .before_version = *before,
                           .cancel = [turn_ctx] { turn_ctx.Cancel(); },
                           .on_status = gated,
                           .done = done};
  if (!hub.turns.Start(std::move(t))) {
    agentturns::RemoveEnvelope(hub.config_dir, turn);
    turn_ctx.Cancel();
    return Refused("A turn is already running on this file.");
  }
  struct Leave {
    App& a;
    AgentSessionHub& hub;
    std::string turn;
    base::Context ctx;
    std::shared_ptr<StatusGate> gate;
    ~Leave() {
      hub.turns.Finish(turn);
      ctx.Cancel();
      {
        std::lock_guard lk(gate->mu);
        gate->open = false;
      }
      Changed(a);
    }
  } leave{a, hub, turn, turn_ctx, gate};
  Changed(a);

  sessions::Session s;
  s.kind = entry->kind;
  s.id = entry->session_id;
  s.name = entry->label;
  s.cwd = entry->cwd;
  if (sessions::Source* src = hub.SourceOf(entry->kind)) {
    auto [current, found] = src->Get(turn_ctx, entry->session_id);
    if (found) {
      s = std::move(current);
      if (s.cwd.empty()) s.cwd = entry->cwd;
    }
  }
  sessions::Delivered sent = hub.transport->Deliver(hub.life, s, RelayMessage(path, files->envelope, turn));
  NoteAgentActivity(hub, path, entry->kind, "turn", sent ? sent->via : "",
                    sent ? "" : (sent.error().code.empty() ? std::string(sessions::kRelayFailed) : sent.error().code));
  if (!sent) {
    agentturns::RemoveEnvelope(hub.config_dir, turn);
    return Refused(sent.error().code.empty() ? sessions::kRelayFailedText : sent.error().message);
  }
  {
    auto [previous, had] = hub.bindings.ForPath(path);
    sessionbind::Binding nb;
    nb.path = path;
    nb.kind = entry->kind;
    nb.session = entry->session_id;
    nb.cwd = entry->cwd;
    nb.name = entry->label;
    nb.on_notify = had ? previous.on_notify : "";
    nb.source = "picked";
    nb.mark = d.result.mark;
    if (hub.bindings.Put(nb)) Changed(a);
  }
  if (status) {
    std::lock_guard lk(gate->mu);
    if (gate->open && !gate->progressed)
      status(sent->busy ? label + " is busy \u00b7 Queued to run next" : "Sent to " + label + " \u00b7 Waiting for edits");
  }

  std::optional<agentturns::Completion> completion = done->Recv(turn_ctx);
  if (!completion) {
    base::Status ended = turn_ctx.Err();
    if (ended) return base::Fail("fernwick: the turn ended", base::kCanceled);
    return base::Fail(ended.error());
  }
  agentturns::TabState tab = hub.turns.Tab(turn);
  base::Context finish = base::WithTimeout(base::Background(), 5s);
  std::string before_version = *before;
  bool possible = !before_version.empty() && !tab.edited_after_agent;
  if (possible && !tab.pending.empty()) {
    auto kept = (*access)->KeepVersion(finish, tab.pending);
    if (!kept || kept->empty()) possible = false;
    else before_version = *kept;
  }
  std::string after;
  bool undo = false;
  if (possible) {
    auto now = (*access)->Read(finish);
    if (now && !now->etag.empty()) {
      after = now->etag;
      undo = tab.agent_wrote || after != doc->etag;
    }
  }
  finish.Cancel();
  if (undo) hub.turns.Complete(turn, before_version, after);
  else hub.turns.Complete(turn, "", "");
  return server::SessionTurnResult{.mode = "session", .turn_id = turn, .target = label, .undo_available = undo,
                                   .note = completion->note};
}

base::Status UndoAgentSessionTurn(App& a, const base::Context& ctx, const std::string& path,
                                  const std::string& turn_id) {
  std::string canonical = GateHostOf(a).CanonicalPath(path);
  AgentSessionHub& hub = AgentHub(a);
  std::optional<agentturns::UndoRecord> rec = hub.turns.UndoInfo(canonical, turn_id);
  if (!rec) return base::Fail("Previous version is no longer available.");
  auto access = DocumentAccessFor(a, canonical);
  if (!access) return base::Fail("This HTML file cannot be reached right now.");
  auto restored = (*access)->Restore(ctx, rec->before_version, rec->after_etag, "undo-" + turn_id);
  if (!restored) {
    if (restored.error().kind == access::Kind::kStale) {
      return base::Fail("This HTML file changed after the turn finished, so Undo was skipped.");
    }
    return base::Fail("Fernwick could not put the previous version back.");
  }
  Changed(a);
  return {};
}

std::vector<agentturns::RunningTurn> RunningAgentTurns(App& a) {
  if (!a.agent_hub) return {};
  return a.agent_hub->turns.Running();
}

bool StopAgentTurn(App& a, const std::string& turn_id) {
  if (!a.agent_hub) return false;
  bool found = a.agent_hub->turns.Cancel(turn_id);
  if (found) Changed(a);
  return found;
}

void InstallAgentSessions(App& a) {
  a.fill_agent_hooks = [&a](server::Hooks& h) {
    h.AgentOffered = [&a](const std::string& p) { return AgentOffered(a, p); };
    h.AgentSend = [&a](const base::Context& ctx, const server::PageCallRef& ref, std::string_view body) {
      return AgentSend(a, ctx, ref, body);
    };
    h.AgentSessionsOffered = [&a](const std::string& p) { return AgentSessionsOffered(a, p); };
    h.ListAgentSessions = [&a](const base::Context& ctx, const std::string& p, const std::string& root,
                               const std::string& url) -> base::Result<json::Value> {
      return ListAgentSessions(a, ctx, p, root, url);
    };
    h.RunAgentSessionTurn = [&a](const base::Context& ctx, const server::SessionTurnRequest& req,
                                 const std::function<void(const std::string&)>& status) {
      return RunAgentSessionTurn(a, ctx, status, req);
    };
    h.UndoAgentSessionTurn = [&a](const base::Context& ctx, const std::string& p, const std::string& turn) {
      return UndoAgentSessionTurn(a, ctx, p, turn);
    };
    h.RelayBlockedDocument = [&a, blocked = std::move(h.RelayBlockedDocument)](const std::string& p) {
      return (blocked && blocked(p)) || IsSessionBound(a, p);
    };
    // The page's own saves and the file's other changes reach the file's
    // running turn.
    h.Saved = [&a, saved = std::move(h.Saved)](const std::string& p, std::string_view bytes) {
      if (saved) saved(p, bytes);
      NoteAgentTabSave(a, p, bytes);
    };
    h.ExternalWrite = [&a, outside = std::move(h.ExternalWrite)](const std::string& p, std::string_view bytes) {
      if (outside) outside(p, bytes);
      NoteAgentFileUpdated(a, p, agentturns::kSourceWatcher);
    };
  };
}

}  // namespace fernwick::flows
