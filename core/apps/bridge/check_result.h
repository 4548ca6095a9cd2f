// What a power check gives its caller, and the facts it is made from.
//
// AppSession::Check reads the app's record fresh, gathers the facts of the
// current page load, the stored answers, the settings and the document on
// disk, records an outside edit of the person's own document, runs the
// decision of apps/powers and carries out what it says (the approval of
// changed code included): allow, ask, or refuse with a code.
#pragma once

#include <string>
#include <vector>

#include "core/apps/powers/decide.h"
#include "core/apps/store/record.h"

namespace fernwick::appbridge {

struct CheckResult {
  enum Kind { kAllow = 0, kRefuse = 1, kAsk = 2 };
  Kind kind = kRefuse;
  // Refusals: the code, the address the refusal names (sent as `url`), and
  // whether the window must reload into the code on disk.
  std::string code, detail;
  bool reload = false;
  // Allow and ask: what the decision was made on (disk: the code identity
  // of the document on disk then, "" when none); ask: the verdict.
  pageapps::Record record;
  pageapps::Input input;
  std::string disk;
  pageapps::PowerVerdict verdict;

  static CheckResult Refused(std::string code, std::string detail = "", bool reload = false) {
    CheckResult r;
    r.kind = kRefuse;
    r.code = std::move(code);
    r.detail = std::move(detail);
    r.reload = reload;
    return r;
  }
  bool allowed() const { return kind == kAllow; }
};

// The app's document as it lies on disk now: its code identity (second
// form), the powers its declaration lists and its bytes; all empty when the
// document is missing, not a regular file, larger than 50 MiB, unreadable
// or without code identity.
struct DiskCode {
  std::string hash;
  std::vector<std::string> can;
  std::string bytes;
};

// A power request of a small power for its question: the power, its scope,
// the label the question shows, and whether the app wants to keep running
// from the menu bar.
struct PowerRequest {
  std::string power, scope, label;
  bool keep_running = false;
};

// The person's answer as Ask gives it: "allow", "never", "fix-scripts",
// "allow-follow", "deny" for everything else, or "" when a precheck failed
// and nobody was asked. text: the typed words, if any.
struct Answer {
  std::string choice, text;
};

}  // namespace fernwick::appbridge
