#include "core/program/trusted/trust_requests.h"

#include "core/trust/questions/registry.h"
#include "core/program/sites/host_dialogs.h"
#include "core/program/sites/anchors.h"
#include "core/pages/session/paths.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;

namespace fp = base::filepath;

namespace {

constexpr std::string_view kSteeredReason = "A page picked this folder, and it is one of your main personal folders.";
constexpr std::string_view kFromLink = "You reached this file from a link rather than opening it yourself.\n\n";
constexpr std::string_view kTrustButton = "Trust folder";
constexpr std::string_view kPickPrompt =
    "Choose a folder to trust. Every Fernwick file inside it (including files added later) opens editable with no "
    "prompts, and any file in it can change any other.";

// The page's question, answered "trust-folder" or "deny".
base::Result<confirm::Reply> AskTrust(App& a, const base::Context& ctx, const confirm::Ask& q,
                                      const std::string& message) {
  if (a.shell) {
    // The person answers in "Needs you", however long it takes.
    if (!a.questions) return base::Fail("fernwick: no pending-question registry");
    return a.questions->Ask(ctx, q);
  }
  auto yes = ConfirmTrustRequest(a, std::string(kTrustTitle), message, std::string(kTrustButton), ctx);
  if (!yes) return base::Fail(yes.error());
  return confirm::Reply{*yes ? "trust-folder" : "deny"};
}

}  // namespace

base::Status TrustFromPrompt(App& a, const std::string& folder) {
  if (TrustPolicy(a).RefuseSteered(folder)) {
    ReportTrustRefused(a, folder, std::string(kSteeredReason));
    return base::Fail(folder + " cannot be trusted from a permission prompt");
  }
  if (auto st = TrustFolder(a, folder); !st) {
    ReportTrustRefused(a, folder, st.error().message());
    return st;
  }
  return base::Ok();
}

std::string TrustRequestMessage(const std::string& document, const std::string& folder, bool opened_by_person) {
  return fmt::format(
      "{}{} wants to trust its folder:\n\n{}\n\nEvery Fernwick file in that folder becomes editable without asking, "
      "including files added later, and any file in it will be able to change any other. Only allow this for a "
      "folder you control completely.",
      opened_by_person ? "" : kFromLink, document, folder);
}

server::TrustAnswer TrustFromPage(App& a, const base::Context& ctx, const std::string& document,
                                  bool opened_by_person) {
  auto served = [&a, &document] {
    auto url = ServeURL(a, document);
    return server::TrustAnswer{.address = url.value_or(""), .approved = url.has_value()};
  };
  // Already trusted: its address, without a question.
  if (AnchorFor(a, document).second) return served();
  // While settings saves wait for an update's verdict, a folder trusted
  // now could be dropped with them: the person is not asked yet, and the
  // page's next request asks.
  if (a.update_hold.load()) {
    a.Logf("Not asking to trust the folder of {} while an update is being judged", document);
    return {.unasked = true};
  }

  const trust::Policy policy = TrustPolicy(a);
  const std::string dir = fp::Dir(document);
  auto canonical = policy.Canonical(dir);
  if (!canonical) {
    a.Logf("Trust request for {} refused: {}", dir, canonical.error().message());
    return {};
  }
  const std::string& folder = *canonical;
  if (policy.RefuseOwnFolder(folder)) {
    a.Logf("Trust request refused for protected folder {}", folder);
    ReportPageTrustRefused(a, folder);
    return {};
  }

  const std::string message = TrustRequestMessage(document, folder, opened_by_person);
  confirm::Ask q;
  q.kind = "folderReadAgain";
  q.document = document;
  q.folder = fp::Base(folder);
  q.path = folder;
  if (policy.IsPersonal(folder)) q.detail = "main-folder";
  q.answers = {"deny", "trust-folder"};
  auto reply = AskTrust(a, ctx, q, message);
  if (!reply) {
    // Nobody was asked: not the person's answer, so the site asks again.
    LogDialogFailure(a, fmt::format("Trust dialog error for {}: {}", folder, reply.error().message()),
                     reply.error());
    return {.unasked = true};
  }
  if (reply->choice != "trust-folder") return {};
  if (auto st = TrustFolder(a, folder); !st) {
    a.Logf("Could not trust folder {}: {}", folder, st.error().message());
    return {};
  }
  a.Logf("Folder {} trusted from a page request by {}", folder, document);
  return served();
}

std::vector<FolderRow> PickAndTrustFolder(App& a) {
  auto choice = SelectFolder(a, std::string(kPickPrompt));
  if (!choice) {
    a.Logf("Folder picker failed: {}", choice.error().message());
    return TrustedFolderRows(a);
  }
  if (!choice->chosen) return TrustedFolderRows(a);
  const trust::Policy policy = TrustPolicy(a);
  auto trusted = [&]() -> base::Result<bool> {
    std::string folder = TRY(policy.Canonical(choice->path));
    if (policy.IsPersonal(folder)) {
      auto yes = ConfirmTrayChange(
          a, std::string(kTrustTitle),
          folder + " is one of your main personal folders.\n\nTrusting it makes every Fernwick file anywhere inside it "
                   "editable with no prompts, and lets any of them change any other. Most people want a single "
                   "project folder instead.",
          std::string(kTrustButton));
      if (!yes || !*yes) return false;  // declined, or no answer: nothing trusted
    }
    TRY(TrustFolder(a, folder));
    return true;
  }();
  if (!trusted) {
    a.Logf("Could not trust folder {}: {}", choice->path, trusted.error().message());
    a.NoticeLater("Fernwick can't trust this folder", trusted.error().message(), "Could not show notification");
  }
  return TrustedFolderRows(a);
}

base::Result<bool> ConfirmTrustRequest(App& a, const std::string& title, const std::string& message,
                                       const std::string& button, const base::Context& ctx) {
  if (a.rt->confirm_trust) return a.rt->confirm_trust(title, message, button);
  return ConfirmWithButtons(a, title, message, button, ctx);
}

base::Result<bool> ConfirmTrayChange(App& a, const std::string& title, const std::string& message,
                                     const std::string& button) {
  if (a.rt->confirm_trust) return a.rt->confirm_trust(title, message, button);
  return ConfirmChange(a, title, message, button);
}

void ReportTrustRefused(App& a, const std::string& folder, const std::string& reason) {
  a.NoticeLater(std::string(kTrustTitle),
                folder + " was not added to your trusted folders.\n\n" + reason +
                    "\n\nIt stays readable as long as this page can save. You can add it yourself from the Fernwick "
                    "menu.",
                "Could not notify about the refused trust of " + folder);
}

void ReportPageTrustRefused(App& a, const std::string& folder) {
  a.NoticeLater(std::string(kTrustTitle),
                folder + " was not trusted.\n\nA page requested it, and it is one of your main personal folders. You "
                         "can add a trusted folder yourself from the Fernwick menu.",
                "Could not notify about the refused trust of " + folder);
}

void FillTrustHooks(App& a, const base::Context& ctx, server::Hooks& h) {
  h.TrustFolder = [&a](const std::string& folder) { return TrustFromPrompt(a, folder); };
  h.TrustRequest = [&a, ctx](const std::string& document, bool opened_by_person) {
    return TrustFromPage(a, ctx, document, opened_by_person);
  };
  h.MayTrustFolder = [&a](const std::string& folder) { return !TrustPolicy(a).RefuseSteered(folder); };
  h.MainFolder = [&a](const std::string& folder) {
    return server::session::SamePath(folder, a.rt->home) || TrustPolicy(a).IsPersonal(folder);
  };
}

}  // namespace fernwick::flows
