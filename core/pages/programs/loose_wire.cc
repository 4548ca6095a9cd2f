// The single-file site as its helper bus's Documents and Policy: who is
// asking, which registered document a request is about, the save token that
// opens a document's helpers, and the hooks of the program area.
#include "core/pages/programs/programs.h"

#include <mutex>

#include "core/agents/ai_tools/carries_ai.h"
#include "core/carried/page_runtime/tool_prompts.h"
#include "core/pages/programs/session_turns.h"
#include "core/pages/site/answers.h"
#include "core/pages/site/guards.h"
#include "core/pages/session/paths.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/agents/bus/core.h"
#include "core/agents/bus/requests.h"
#include "lib/base/crypto.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/request.h"
#include "lib/http/url.h"
#include "lib/json/writer.h"

namespace fernwick::server::programs {

namespace fp = base::filepath;

namespace {

// A page sends "Sec-Fetch-Site" or "Origin"; a program sends neither.
wire::Caller WireCaller(const http::Request& r) {
  std::string site = r.header.Get("Sec-Fetch-Site");
  std::string origin = r.header.Get("Origin");
  if (site.empty() && origin.empty()) return {.page = false, .allowed = true};
  if (!site.empty() && site != "same-origin") return {.page = true, .allowed = false};
  std::string host = r.header.Get("Host").empty() ? r.host : r.header.Get("Host");
  if (!origin.empty() && origin != "http://" + host) return {.page = true, .allowed = false};
  return {.page = true, .allowed = true};
}

wire::Document AsDocument(const std::shared_ptr<session::File>& f) {
  return wire::Document{f->Path(), f->Rel(), f};
}

}  // namespace

Programs::Programs(const site::Site& site, const live::Live& live, Roads roads)
    : site_(site), live_(live), roads_(std::move(roads)) {
  InitWire();
}

Programs::~Programs() = default;

std::shared_ptr<session::File> Programs::WireDocumentAt(std::string_view abs) const {
  if (abs.empty() || abs.find('\0') != std::string_view::npos || !abs.starts_with("/")) return nullptr;
  std::string clean = fp::Clean(abs);
  const std::string& home = site_.Sessions()->HomeDir();
  if (!session::ContainWithinHome(home, clean).second || site_.IsInternal(clean) ||
      session::HasHiddenComponent(home, clean))
    return nullptr;
  if (auto resolved = fp::EvalSymlinks(clean)) {
    if (auto doc = site_.Sessions()->LookupByPath(fp::Clean(*resolved))) return doc;
  }
  return site_.Sessions()->LookupByPath(clean);
}

base::Result<std::string> Programs::SeedHandlerHistory(session::File& doc) const {
  std::lock_guard lk(doc);
  // The document's current path: after a move the file lives there, and
  // whatever now sits at the first registered path is another file.
  const std::string path = doc.Path();
  bool minted = false;
  auto bytes = site_.ReadRegisteredFile(path);
  if (!bytes) {
    if (!bytes.error().Is(base::kNotExist)) return base::Fail(std::move(bytes).error());
    site_.EnsureHistoryKeyLocked(doc, "", &minted);
    return std::string();
  }
  std::string key = site_.EnsureHistoryKeyLocked(doc, *bytes, &minted);
  if (doc.LastStableObservation().empty()) doc.RecordStableObservation(versions::Hash(*bytes));
  auto kept = site_.version_store()->Backup(key, path, *bytes);
  if (!kept) {
    Logf("Baseline backup for wire handler on {} failed: {}", doc.Rel(), kept.error().message());
  } else if (kept->stored && minted) {
    if (auto p = site_.version_store()->SetProvisional(key, path, true); !p)
      Logf("Could not mark provisional history for {}: {}", doc.Rel(), p.error().message());
  }
  return key;
}

void Programs::InitWire() {
  auto file_of = [](const wire::Document& d) {
    return std::const_pointer_cast<session::File>(std::static_pointer_cast<const session::File>(d.ref));
  };
  wire::Documents docs;
  docs.caller = WireCaller;
  docs.target = [this](const http::Request& r, bool page, std::string_view file) -> std::optional<wire::Document> {
    std::shared_ptr<session::File> doc;
    if (page) {
      auto u = http::Parse(wire::PageURL(r));
      if (!u) return std::nullopt;
      std::string rel = ExtractFilePath(base::TrimPrefix(u->path, "/"));
      auto abs = ValidatePath(rel, site_.Sessions()->HomeDir());
      if (!abs) return std::nullopt;
      doc = WireDocumentAt(*abs);
    } else {
      doc = WireDocumentAt(file);
    }
    if (!doc) return std::nullopt;
    return AsDocument(doc);
  };
  docs.may_use_programs = [](const wire::Document& d, bool, std::string_view token) {
    auto f = std::static_pointer_cast<const session::File>(d.ref);
    return f && !token.empty() && base::ConstantTimeEqual(token, f->Token());
  };
  docs.open_history = [this, file_of](const wire::Document& d, std::string* error) {
    if (!site_.version_store()) return true;
    auto f = file_of(d);
    auto seeded = SeedHandlerHistory(*f);
    if (!seeded) {
      *error = seeded.error().message();
      return false;
    }
    if (!seeded->empty()) site_.version_store()->MaybePrune(*seeded, f->Path());
    return true;
  };
  docs.internal = [this](const std::string& p) { return site_.IsInternal(p); };
  docs.lease = [this, file_of](const wire::Document& d) {
    if (auto f = file_of(d); f && live_.notices()) live_.notices()->Lease(f);
  };
  docs.unlease = [this, file_of](const wire::Document& d) {
    if (auto f = file_of(d); f && live_.notices()) live_.notices()->Unlease(*f);
  };
  docs.poke = [this, file_of](const wire::Document& d) {
    if (auto f = file_of(d); f && live_.notices()) live_.notices()->Poke(*f);
  };
  wire::Policy policy;
  policy.ai_edit_offered = [this] { return static_cast<bool>(site_.hooks().AIEditFor); };
  policy.ai_edit_for = [this](const std::string& p) {
    return site_.hooks().AIEditFor ? site_.hooks().AIEditFor(p) : std::pair{false, false};
  };
  policy.ask_ai_edit = [this](const std::string& p) {
    if (site_.hooks().AskAIEdit) site_.hooks().AskAIEdit(p);
  };
  policy.ai_edit_engines = [this] {
    return site_.hooks().AIEditEngines ? site_.hooks().AIEditEngines()
                                : std::pair<std::string, std::map<std::string, std::vector<std::string>>>{};
  };
  policy.ai_edit_models = [this] {
    return site_.hooks().AIEditModels ? site_.hooks().AIEditModels() : std::map<std::string, std::string>{};
  };
  policy.ai_edit_efforts = [this] {
    return site_.hooks().AIEditEfforts ? site_.hooks().AIEditEfforts() : std::map<std::string, std::string>{};
  };
  policy.ai_edit_files = [this](const std::string& p) { return site_.hooks().AIEditFiles && site_.hooks().AIEditFiles(p); };
  policy.note_ai_edit_result = [this](const std::string& p, const std::string& el, const std::string& tag,
                                      const std::string& html) {
    if (site_.hooks().NoteAIEditResult) site_.hooks().NoteAIEditResult(p, el, tag, html);
  };
  policy.note_document_saved = [this](const std::string& p, std::string_view bytes) {
    if (site_.hooks().Saved) site_.hooks().Saved(p, bytes);
  };
  policy.note_retired_helper = [this] {
    if (site_.hooks().RetiredHelperAsked) site_.hooks().RetiredHelperAsked();
  };
  policy.app_installed = [this](const std::string& p) { return site_.hooks().AppInstalled && site_.hooks().AppInstalled(p); };
  policy.relay_blocked_document = [this](const std::string& p) {
    return site_.hooks().RelayBlockedDocument && site_.hooks().RelayBlockedDocument(p);
  };
  policy.html_carries_ai = [](std::string_view html) { return aitools::HTMLCarriesAI(html); };
  policy.page_tool_prompt = [] { return wispruntime::ReadPageToolPrompts(); };
  policy.sessions = SessionPolicy();
  wire_ = std::make_unique<wire::Core>(std::move(docs), std::move(policy), site_.log(), WriteError);
}

// The agent-session part of the bus's policy, always present: each call
// goes to the hook of the same name, and a missing hook offers nothing
// (turns and undos then fail with the hooks' own "no agent sessions"
// error, after the bus acknowledged the turn).
wire::AgentSessions Programs::SessionPolicy() const {
  wire::AgentSessions s;
  s.offered = [this](const std::string& p) {
    return site_.hooks().AgentSessionsOffered && site_.hooks().AgentSessionsOffered(p);
  };
  s.list = [this](const base::Context& ctx, const std::string& p) -> base::Result<std::string> {
    if (!site_.hooks().ListAgentSessions) return std::string(wire::kNoSessionsList);
    auto v = TRY(site_.hooks().ListAgentSessions(ctx, p, "", ""));
    return json::Write(v);
  };
  s.run_turn = [this](const base::Context& ctx, const wire::SessionTurnRequest& req,
                      const std::function<void(const std::string&)>& status) -> base::Result<wire::SessionTurnResult> {
    if (!site_.hooks().RunAgentSessionTurn) return base::Fail(std::string(wire::kNoAgentSessions));
    return WireTurnResult(TRY(site_.hooks().RunAgentSessionTurn(ctx, SiteTurnRequest(req), status)));
  };
  s.undo = [this](const base::Context& ctx, const std::string& p, const std::string& turn) -> base::Status {
    if (!site_.hooks().UndoAgentSessionTurn) return base::Fail(std::string(wire::kNoAgentSessions));
    return site_.hooks().UndoAgentSessionTurn(ctx, p, turn);
  };
  return s;
}

site::RouteHandlers Programs::Routes() const {
  return {{"GET /_/wire/", wire_->Mux()}, {"POST /_/wire/", wire_->Mux()}};
}

}  // namespace fernwick::server::programs
