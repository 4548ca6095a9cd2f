// Questions about documents that are neither trusted nor allowed for their
// current code: "Allow page.html?" asked once, in the background, when a
// page of the document reads outside its site's folders (or the document is
// opened, or AI edit is wanted on it); and the claim, where the person
// declares a readable local document their own by typing the claim words.
//
// At most one ask per document runs at a time; an ask that ended without a
// recorded answer keeps the document quiet for 60 seconds. The ask tables
// are bounded: past kTableLimit quiet entries the expired ones are dropped,
// and then the oldest.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/trust/questions/ask.h"
#include "core/program/sites/tiers.h"
#include "core/system/platform/dialogs.h"
#include "lib/base/clock.h"
#include "lib/base/context.h"

namespace fernwick::flows {

inline constexpr std::string_view kClaimWords = "R HRINYKUJCK";
inline constexpr auto kDocumentQuiet = std::chrono::seconds(60);

// The dialog's message for a verdict's reason and the folder as shown.
std::string UnknownDocumentMessage(std::string_view reason, std::string_view shown_folder);

class DocumentAsks {
 public:
  using ConfirmFn = std::function<base::Result<platform::ConfirmChoice>(
      const base::Context& ctx, const std::string& title, const std::string& message,
      const platform::ConfirmLabels& labels)>;
  struct Env {
    Tiers* tiers = nullptr;
    base::Clock* clock = nullptr;  // null: the system clock
    std::string home;
    bool shell = false;          // under the desktop app: questions wait in the registry
    bool native_grants = false;  // the core runs its own tray
    confirm::Confirmer* registry = nullptr;  // the pending-question registry
    ConfirmFn confirm;           // the document dialog (null: the platform's)
    // Runs an ask in the background; false when it could not start (null:
    // the ask runs at once on the caller's thread).
    std::function<bool(std::string name, std::function<void(const base::Context&)> fn)> go;
    // The folder shown for a document (null: its parent folder).
    std::function<std::string(const std::string& path)> shown_folder;
    std::function<std::string(const std::string& path)> scope;  // null: "local"
    std::function<void(const std::string& path)> settle_refused;
    std::function<void()> changed;  // an answer was recorded
    std::function<void(std::string_view line)> log;
  };
  static constexpr size_t kTableLimit = 1024;

  explicit DocumentAsks(Env env);

  // Starts a background ask about the document when one is due.
  void Ask(const std::string& path, std::string_view purpose);
  // The sites' read test: true refuses the page's read at once (a question
  // is started when one is due). Trusted and allowed documents read.
  bool StrangerRead(const std::string& page);
  // The same test for a read of a site: the site's own documents decide,
  // so a request that names no page, or names a trusted one, gains nothing.
  // When one of them (or the named page) is denied the read is refused
  // without a question; otherwise each one neither trusted nor allowed is
  // asked about and the read refused. page may be empty.
  bool SiteStrangerRead(const std::string& page, const std::vector<std::string>& documents);

  // Claims the right to ask (see the top of this file).
  bool Begin(const std::string& path, const tier::Verdict& v);
  // Asks, records the answer and releases the document; true on success.
  bool Run(const base::Context& ctx, const std::string& path, std::string_view purpose, const tier::Verdict& v);
  confirm::Ask Question(const std::string& path, std::string_view purpose, const tier::Verdict& v);

  bool Claimable(const std::string& path, const tier::Verdict& v);
  // Whether the person may be asked now to claim the document: it was read,
  // is claimable, and someone can answer (the desktop app or the own tray).
  bool ClaimAskableFor(const std::string& path, const Tiers::Judged& judged);
  // Judges the document first (the page gate's test before it asks).
  bool ClaimAskable(const std::string& path);
  // Asks the person to claim the document through the registry, which the
  // desktop app or the dashboard answers with the typed words, and records
  // the claim (blocks until answered or ctx ends).
  bool AskClaim(const base::Context& ctx, const std::string& path, const std::string& explanation);
  base::Status ClaimDocument(const std::string& path);
  // Forgets the quiet time after the document's last ask, so that it may
  // ask again at once.
  void ForgetQuiet(const std::string& path);

  // The native dialog that stands in for the registry outside the desktop app.
  class Dialog : public confirm::Confirmer {
   public:
    explicit Dialog(DocumentAsks& asks) : asks_(asks) {}
    base::Result<confirm::Reply> Ask(const base::Context& ctx, const confirm::Ask& ask) override;
    void Close(const std::string&) override {}

   private:
    DocumentAsks& asks_;
  };

 private:
  void Log(std::string_view line) const;
  std::string Scope(const std::string& path) const;
  std::string ShownFolder(const std::string& path) const;
  std::string Shown(const std::string& folder) const;  // "~" for the home folder
  void AskJudged(const std::string& path, std::string_view purpose, const tier::Verdict& v);
  // StrangerRead's refusal for a document already judged.
  bool RefuseRead(const std::string& path, bool exists, const tier::Verdict& v);
  void End(const std::string& path, bool ok);
  // The claim question in the registry: the typed text of an "allow".
  std::optional<std::string> AskClaimInRegistry(const base::Context& ctx, const std::string& path,
                                                const Tiers::Judged& first, const std::string& explanation);

  Env env_;
  Dialog dialog_{*this};
  std::mutex mu_;
  std::set<std::string> asking_;
  std::map<std::string, std::chrono::steady_clock::time_point> quiet_;
  std::set<std::string> unreadable_logged_;
};

}  // namespace fernwick::flows
