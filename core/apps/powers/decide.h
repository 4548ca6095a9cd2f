// Deciding one power request of an app (a pure function: no state, no
// failure). The steps, first verdict wins:
//   1. "ai-hourly" is filed as "ai" and "files-keep" as "files";
//      "clipboard-read" is declared by "clipboard".
//   2. Anything but "app" and "ai" must be declared, else not_declared.
//   3. A "never" row for the filed or the declared name, of an empty scope
//      or the request's scope, refuses with never.
//   4. "app" is allowed.
//   5. "full-access" with an unpinned outside script: unpinned_script.
//   6. "full-access", "clipboard-read" and "files" with a root are gated
//      (for the person's own app only in a shared folder): unless the
//      served code is checked (nothing pending, and the served identity
//      empty or accepted), ReviewCode.
//   7. "files": allowed without a root; with one only when an allow row
//      for that root exists, else no_root.
//   8. The person's own app, unclaimed or holding a typed full-access
//      allow: "full-access" needs an unscoped allow row, else Ask; the
//      rest is allowed.
//   9. The person's own claimed app without one: "full-access" AskTyped,
//      the rest allowed.
//  10. Any other app: menu-bar, clipboard, always-on-top, notifications are
//      allowed; ai, shortcuts, clipboard-read need an allow row (else Ask);
//      full-access a typed allow row (else AskTyped); the rest not_declared.
// An app is the person's own when DangerApps is set or its owner "yours".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/apps/store/grant.h"
#include "core/apps/store/record.h"

namespace fernwick::pageapps {

inline constexpr std::string_view kNotDeclared = "not_declared";
inline constexpr std::string_view kNeverReason = "never";
inline constexpr std::string_view kNoRoot = "no_root";
inline constexpr std::string_view kUnpinnedScript = "unpinned_script";
inline constexpr std::string_view kCodeChanged = "code_changed";

// One power request.
struct Input {
  Record App;
  std::string Power;  // as the page names it
  std::string Scope;  // a root id for "files", "hourly" for the hourly AI question; may be empty
  std::vector<Grant> Rows;  // the app's stored answers
  std::vector<std::string> Can;  // the powers the served page declares
  std::vector<std::string> Unpinned;  // outside scripts of the served page without pinned integrity
  std::string Hash;  // code identity of the page as served; "" when unknown
  bool Shared = false;  // the document lies in a shared folder that is on
  bool DangerApps = false;  // the setting that treats every app as the person's own

  // The person's own app.
  bool Own() const;
  // The served code is checked: nothing pending, and Hash empty or accepted.
  bool Checked() const;
};

struct PowerVerdict {
  enum Kind { Allow = 0, Ask = 1, AskTyped = 2, ReviewCode = 3, Refused = 4 };
  Kind kind = Allow;
  std::string reason;  // Refused only
  std::string detail;  // for unpinned_script, the first unpinned script
  bool operator==(const PowerVerdict&) const = default;
};

PowerVerdict Decide(const Input& in);

// Whether a request for the filed power name with scope goes through the
// code gate (step 6).
bool CodeGated(const Input& in, std::string_view stored);

// The name a request's power is declared under ("clipboard-read" is
// "clipboard").
std::string DeclaredPower(std::string_view stored);

}  // namespace fernwick::pageapps
