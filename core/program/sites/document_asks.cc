#include "core/program/sites/document_asks.h"

#include <fmt/format.h>

#include "core/system/platform/download_mark.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::flows {
namespace fp = base::filepath;

std::string UnknownDocumentMessage(std::string_view reason, std::string_view shown_folder) {
  std::string first;
  if (reason == tier::kDownloaded) {
    first = "This file was downloaded from the internet.";
  } else if (reason == tier::kBrokenSignature) {
    first = "This file's signature does not match its code.";
  } else {
    first = "Fernwick has no record of where this file came from.";
  }
  return first + "\nIf you allow it, this page can:\n" +
         platform::Item("folder", "Read and change every file in " + std::string(shown_folder)) + "\n" +
         platform::Item("globe", "Send what it reads to any website") + "\n\n" +
         "Fernwick remembers your choice until this file's code changes.";
}

DocumentAsks::DocumentAsks(Env env) : env_(std::move(env)) {
  if (!env_.clock) env_.clock = &base::SystemClock();
}

void DocumentAsks::Log(std::string_view line) const {
  if (env_.log) env_.log(line);
}

std::string DocumentAsks::Scope(const std::string& path) const {
  return env_.scope ? env_.scope(path) : std::string("local");
}

std::string DocumentAsks::ShownFolder(const std::string& path) const {
  return env_.shown_folder ? env_.shown_folder(path) : fp::Dir(path);
}

std::string DocumentAsks::Shown(const std::string& folder) const {
  if (env_.home.empty()) return folder;
  const std::string home = fp::Clean(env_.home);
  if (folder == home) return "~";
  if (base::HasPrefix(folder, home + "/")) return "~" + folder.substr(home.size());
  return folder;
}

void DocumentAsks::Ask(const std::string& asked, std::string_view purpose) {
  auto path = fp::EvalSymlinks(asked);
  if (!path) return;
  AskJudged(*path, purpose, env_.tiers->Read(*path).verdict);
}

void DocumentAsks::AskJudged(const std::string& path, std::string_view purpose, const tier::Verdict& v) {
  if (!Begin(path, v)) return;
  auto run = [this, path, p = std::string(purpose), v](const base::Context& ctx) { Run(ctx, path, p, v); };
  if (!env_.go) return run(base::Background());
  if (!env_.go("question about " + path, run)) {
    Log(fmt::format("Could not ask about {}: {}", path, "shutting down"));
    End(path, false);
  }
}

bool DocumentAsks::StrangerRead(const std::string& page) {
  auto resolved = fp::EvalSymlinks(page);
  const std::string path = resolved ? fp::Clean(*resolved) : tier::ClosedPath(page);
  return RefuseRead(path, resolved.has_value(), env_.tiers->Read(path).verdict);
}

bool DocumentAsks::SiteStrangerRead(const std::string& page, const std::vector<std::string>& documents) {
  struct Judged {
    std::string path;
    bool exists = false;
    tier::Verdict verdict;
  };
  std::vector<Judged> judged;
  std::set<std::string> done;
  auto judge = [&](const std::string& asked) {
    auto resolved = fp::EvalSymlinks(asked);
    std::string path = resolved ? fp::Clean(*resolved) : tier::ClosedPath(asked);
    if (!done.insert(path).second) return;
    tier::Verdict v = env_.tiers->Read(path).verdict;
    judged.push_back({std::move(path), resolved.has_value(), std::move(v)});
  };
  if (!page.empty()) judge(page);
  for (const std::string& doc : documents) judge(doc);
  for (const Judged& j : judged)
    if (j.verdict.denied) return true;
  bool refused = false;
  for (const Judged& j : judged) refused = RefuseRead(j.path, j.exists, j.verdict) || refused;
  return refused;
}

bool DocumentAsks::RefuseRead(const std::string& path, bool exists, const tier::Verdict& v) {
  if (v.Trusted() || v.allowed) return false;
  if (v.reason == tier::kUnreadable && !v.denied) {
    // An allow needs the code it is given for, and this document has none
    // that can be judged: asking would offer an answer that cannot be kept.
    std::lock_guard lk(mu_);
    if (unreadable_logged_.size() < kTableLimit && unreadable_logged_.insert(path).second) {
      Log(fmt::format("{} cannot be judged (too large, not text, or no code found); its page's reads outside "
                      "its folder are refused",
                      path));
    }
    return true;
  }
  if (exists) AskJudged(path, "read", v);
  return true;
}

bool DocumentAsks::Begin(const std::string& path, const tier::Verdict& v) {
  if (v.Trusted() || v.allowed || v.denied) return false;
  const auto now = env_.clock->Monotonic();
  std::lock_guard lk(mu_);
  if (asking_.contains(path)) return false;
  if (auto it = quiet_.find(path); it != quiet_.end() && now < it->second) return false;
  if (asking_.size() >= kTableLimit) return false;
  asking_.insert(path);
  return true;
}

void DocumentAsks::ForgetQuiet(const std::string& path) {
  std::lock_guard lk(mu_);
  quiet_.erase(path);
}

void DocumentAsks::End(const std::string& path, bool ok) {
  const auto now = env_.clock->Monotonic();
  std::lock_guard lk(mu_);
  asking_.erase(path);
  if (ok) {
    quiet_.erase(path);
    return;
  }
  if (quiet_.size() >= kTableLimit) {
    std::erase_if(quiet_, [&](const auto& q) { return q.second <= now; });
    while (quiet_.size() >= kTableLimit) {
      auto oldest = quiet_.begin();
      for (auto it = quiet_.begin(); it != quiet_.end(); ++it)
        if (it->second < oldest->second) oldest = it;
      quiet_.erase(oldest);
    }
  }
  quiet_[path] = now + kDocumentQuiet;
}

confirm::Ask DocumentAsks::Question(const std::string& path, std::string_view purpose, const tier::Verdict& v) {
  const std::string shown = ShownFolder(path);
  confirm::Ask q;
  q.document = path;
  q.folder = fp::Base(shown);
  q.identity = platform::DirIdentity(path);
  q.raise = purpose == "ai-edit";
  if (v.tier == tier::Tier::kTeam) {
    q.kind = "teamDocument";
    q.program = std::string(purpose);
    if (Scope(path) == "unknown") {
      q.detail = "scope-unknown";
    } else if (env_.tiers->TeamCodeChanged(path, v)) {
      q.detail = "team";
    }
    q.answers = {"deny", "allow-document"};
    return q;
  }
  q.kind = "unknownDocument";
  q.path = shown;
  q.detail = v.reason;
  // This system offers no "trust-document"; a claim only where it can be kept.
  q.answers = {"deny-document", "allow-document"};
  if (Claimable(path, v)) q.answers.push_back("claim-document");
  return q;
}

bool DocumentAsks::Run(const base::Context& ctx, const std::string& path, std::string_view purpose,
                       const tier::Verdict& v) {
  confirm::Confirmer* confirmer = env_.shell && env_.registry ? env_.registry : &dialog_;
  confirm::Ask q = Question(path, purpose, v);
  auto reply = confirmer->Ask(ctx, q);
  if (!reply) {
    Log(fmt::format("Could not ask about {}: {}", path, reply.error().message()));
    End(path, false);
    return false;
  }
  confirmer->Close(reply->id);
  const std::string& choice = reply->choice;
  base::Status recorded = base::Ok();
  bool ok = false;
  if (choice == "deny-document") {
    recorded = env_.tiers->DenyDocument(path);
    if (recorded && env_.settle_refused) env_.settle_refused(path);
    ok = recorded.has_value();
  } else if (choice == "allow-document") {
    recorded = env_.tiers->AllowDocument(path, v.code);
    ok = recorded.has_value();
  } else if (choice == "trust-document") {
    recorded = env_.tiers->TrustDocument(path, "answer");
    ok = recorded.has_value();
  } else if (choice == "claim-document") {
    ok = AskClaim(ctx, path, "");
    if (!ok) Log(fmt::format("{} was not made the person's own; its page can ask again in a minute", path));
  } else {
    if (choice == "deny" && env_.settle_refused) env_.settle_refused(path);
    Log(fmt::format("{} was not allowed; its page can ask again in a minute", path));
  }
  if (!recorded) {
    Log(fmt::format("Could not record the answer for {}: {}", path, recorded.error().message()));
    ok = false;
  }
  if (ok) {
    Log(fmt::format("Document {}: {}", choice, path));
    if (env_.changed) env_.changed();
  }
  End(path, ok);
  return ok;
}

bool DocumentAsks::Claimable(const std::string& path, const tier::Verdict& v) {
  return v.tier == tier::Tier::kUnknown && !v.code.empty() && Scope(tier::ClosedPath(path)) == "local";
}

bool DocumentAsks::ClaimAskableFor(const std::string& path, const Tiers::Judged& judged) {
  return judged.readable && Claimable(path, judged.verdict) && (env_.shell || env_.native_grants);
}

bool DocumentAsks::ClaimAskable(const std::string& path) { return ClaimAskableFor(path, env_.tiers->Read(path)); }

bool DocumentAsks::AskClaim(const base::Context& ctx, const std::string& path, const std::string& explanation) {
  Tiers::Judged first = env_.tiers->Read(path);
  if (!ClaimAskableFor(path, first)) return false;
  // The desktop app or the dashboard answers the registry's question; with
  // the core's own tray the question raises the dashboard's Needs you.
  auto typed = AskClaimInRegistry(ctx, path, first, explanation);
  if (!typed) return false;
  if (base::TrimSpace(*typed) != kClaimWords) return false;
  Tiers::Judged again = env_.tiers->Read(path);
  if (again.verdict.code != first.verdict.code) return false;
  if (!Claimable(path, again.verdict)) return false;
  if (auto st = ClaimDocument(path); !st) {
    Log(fmt::format("Could not record {} as the person's own: {}", path, st.error().message()));
    return false;
  }
  return true;
}

std::optional<std::string> DocumentAsks::AskClaimInRegistry(const base::Context& ctx, const std::string& path,
                                                            const Tiers::Judged& first,
                                                            const std::string& explanation) {
  if (!env_.registry) return std::nullopt;
  const std::string parent = fp::Dir(tier::ClosedPath(path));
  confirm::Ask q;
  q.kind = "claimDocument";
  q.document = path;
  q.folder = fp::Base(parent);
  q.path = parent;
  q.detail = first.verdict.reason;
  q.answers = {"deny", "allow"};
  q.action = explanation;
  q.typed = true;
  q.raise = true;
  auto reply = env_.registry->Ask(ctx, q);
  if (!reply) return std::nullopt;
  env_.registry->Close(reply->id);
  if (reply->choice != "allow") return std::nullopt;
  return reply->text;
}

base::Status DocumentAsks::ClaimDocument(const std::string& asked) {
  const tier::Store* store = env_.tiers->Store();
  if (!store) return base::Fail(std::string(kNoTierStore));
  const std::string path = tier::ClosedPath(asked);
  bool marked = store->Seen(path).first.downloaded;
  if (!marked) {
    auto digest = platform::MarkDigest(path);
    marked = digest && !digest->empty();
  }
  // No installed apps are kept in this build, so none is built from it.
  return store->TrustPath(path, marked, "answer");
}

base::Result<confirm::Reply> DocumentAsks::Dialog::Ask(const base::Context& ctx, const confirm::Ask& q) {
  const DocumentAsks& a = asks_;
  std::string title, message, third_answer;
  platform::ConfirmLabels labels{.allow = "Allow for this HTML file", .deny = "Don't allow"};
  std::string refusal = "deny-document";
  auto offers = [&](std::string_view answer) {
    return std::find(q.answers.begin(), q.answers.end(), answer) != q.answers.end();
  };
  if (q.kind == "teamDocument") {
    title = fmt::format("Let {} run its new code?", fp::Base(q.document));
    message = fmt::format(
        "This HTML file is in {}, a team folder, and its code changed since you last allowed it. Allowing holds "
        "until its code changes again.",
        q.folder);
    refusal = "deny";
  } else {
    title = fmt::format("Allow {}?", fp::Base(q.document));
    message = UnknownDocumentMessage(q.detail, a.Shown(q.path));
    if (!offers("trust-document") && offers("claim-document") && a.env_.native_grants) {
      labels.always = "This File Is Mine";
      third_answer = "claim-document";
    } else if (offers("trust-document")) {
      labels.always = "Trust it like a file I made";
      third_answer = "trust-document";
    }
  }
  auto choice = a.env_.confirm ? a.env_.confirm(ctx, title, message, labels)
                               : platform::Confirm(title, message, labels, ctx);
  confirm::Reply reply{.choice = "close", .id = q.id};
  if (!choice) return base::Fail(choice.error());
  switch (*choice) {
    case platform::ConfirmChoice::kDeny: reply.choice = refusal; break;
    case platform::ConfirmChoice::kAllowOnce: reply.choice = "allow-document"; break;
    case platform::ConfirmChoice::kAllowAlways:
      reply.choice = third_answer.empty() ? "allow-document" : third_answer;
      break;
    default: break;
  }
  return reply;
}

}  // namespace fernwick::flows
