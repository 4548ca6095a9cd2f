#include "core/program/sites/ai_edit_access.h"

#include <fmt/format.h>

#include "lib/base/filepath.h"

namespace fernwick::flows {
namespace fp = base::filepath;

namespace {

constexpr char kDialogMessage[] =
    "Other people can edit HTML files in this team folder later. Allowing applies to this HTML file only, never the "
    "whole folder. After allowing, go back to the page and send your request again.";

}  // namespace

AIEditAccess::AIEditAccess(Env env) : env_(std::move(env)) {
  if (!env_.clock) env_.clock = &base::SystemClock();
}

void AIEditAccess::Log(std::string_view line) const {
  if (env_.log) env_.log(line);
}

std::pair<bool, bool> AIEditAccess::For(const std::string& path) {
  if (!env_.enabled()) return {false, false};
  const tier::Verdict v = env_.verdict(path);
  switch (v.tier) {
    case tier::Tier::kEcosystem:
    case tier::Tier::kMine:
      return {true, false};
    case tier::Tier::kTeam:
      if (!v.allowed) return {false, true};
      if (env_.allowed(path, env_.scope(path))) return {true, false};
      return {false, true};
    default:
      return {v.allowed, !v.allowed};
  }
}

void AIEditAccess::Ask(const std::string& path) {
  const tier::Verdict v = env_.verdict(path);
  if (v.Trusted()) return;
  if (v.tier == tier::Tier::kTeam && !env_.allowed(path, env_.scope(path))) {
    if (!Reserve(path)) return;
    const config::Scope scope = env_.scope(path);
    auto run = [this, path, scope, v](const base::Context& ctx) { Run(ctx, path, scope, v); };
    if (!env_.go || !env_.go("AI edit question", run)) {
      // Nowhere to ask from: the document stays quiet as after a refusal.
      std::lock_guard lk(mu_);
      asking_.erase(path);
      quiet_[path] = env_.clock->Now() + kAIEditQuiet;
    }
    return;
  }
  // Unknown, or team with a decision: what is not allowed is its code.
  if (env_.ask_document) env_.ask_document(path);
}

bool AIEditAccess::Reserve(const std::string& path) {
  std::lock_guard lk(mu_);
  if (asking_[path]) return false;
  if (auto it = quiet_.find(path); it != quiet_.end()) {
    if (env_.clock->Now() < it->second) return false;
    quiet_.erase(it);
  }
  asking_[path] = true;
  return true;
}

confirm::Ask AIEditAccess::Question(const std::string& path, const config::Scope& scope,
                                    const tier::Verdict& v) const {
  confirm::Ask q;
  q.kind = "teamDocument";
  q.program = std::string(kAIEditProgram);
  q.document = path;
  q.folder = fp::Base(fp::Dir(path));
  if (env_.identity) q.identity = env_.identity(path);
  if (scope.Kind == "unknown") {
    q.detail = "scope-unknown";
  } else if (env_.team_code_changed && env_.team_code_changed(path, v)) {
    q.detail = "team";
  }
  q.answers = {"deny", "allow-document"};
  q.raise = true;
  return q;
}

// ctx is the task's: it ends only when the core stops, so a question still
// open then does not hold the shutdown.
void AIEditAccess::Run(const base::Context& ctx, const std::string& path, const config::Scope& scope,
                       const tier::Verdict& v) {
  bool granted = false;
  std::string reply_id;
  auto finish = [&] {
    if (!reply_id.empty()) env_.asker->Close(reply_id);
    std::lock_guard lk(mu_);
    asking_.erase(path);
    const base::SysTime now = env_.clock->Now();
    if (granted) {
      quiet_.erase(path);
    } else {
      if (quiet_.size() >= kAIEditQuietLimit) std::erase_if(quiet_, [&](const auto& q) { return q.second <= now; });
      quiet_[path] = now + kAIEditQuiet;
    }
  };
  auto reply = env_.asker->Ask(ctx, Question(path, scope, v));
  if (!reply) {
    Log(fmt::format("Could not ask about AI editing for {}: {}", path, reply.error().message()));
    return finish();
  }
  reply_id = reply->id;
  if (reply->choice != "allow-document") {
    Log(fmt::format("AI editing was not allowed for {}; its page can ask again in a minute", path));
    return finish();
  }
  if (auto st = Decide([&] { return env_.allow(path, scope); }); !st) {
    Log(fmt::format("Could not allow AI editing for {}: {}", path, st.error().message()));
    return finish();
  }
  if (env_.allow_team_code) env_.allow_team_code(path, v);
  granted = true;
  Log(fmt::format("AI editing allowed: document={} scope={}", path, scope.Key));
  if (env_.changed) env_.changed();
  finish();
}

base::Result<confirm::Reply> AIEditDialog::Ask(const base::Context& ctx, const confirm::Ask& ask) {
  const std::string title = fmt::format("Let {} use AI editing?", fp::Base(ask.document));
  auto allowed = confirm_(ctx, title, kDialogMessage);
  confirm::Reply reply{.choice = "deny", .id = ask.id};
  if (!allowed) return base::Fail(allowed.error());
  if (*allowed) reply.choice = "allow-document";
  return reply;
}

}  // namespace fernwick::flows
