// The changes of an app's code state, one per report: a save through the
// core, a change found on disk, a write by the app itself, the person's
// approval and a command about to run. Each works on a record and says
// whether it changed it (the store writes only then); the store applies
// them under its lock (store.h).
//
// A code identity waits ("pending") instead of being accepted whenever the
// person has not vouched for it: new code of an app that is not the
// person's own or that lies in a shared folder, a changed download mark of
// such an app, or code that reaches an origin the accepted code did not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/apps/store/record.h"

namespace fernwick::pageapps {

// The network origins of a document now, or none (nullopt): none leaves the
// recorded reach as it is, an empty list replaces it.
using Reach = std::optional<std::vector<std::string>>;

// A save through the core of code `code`; whether the record changed.
bool ApplyOwnSave(Record& r, const std::string& code, bool shared);
// The document was found changed by something else, carrying `mark` (the
// download-mark digest now, "" when none) and `reach`.
bool ApplyOutsideEdit(Record& r, const std::string& code, const std::string& mark, bool shared,
                      const Reach& reach);
// The app wrote its own document: an outside edit without reach, counted as
// shared unless the app is the person's own.
bool ApplyAppWrite(Record& r, const std::string& code, const std::string& mark, bool shared);
// The person approved the code as it stands; always a change.
void ApplyAcceptCode(Record& r, const std::string& code, const std::string& mark, const Reach& reach);

struct RunNote {
  bool changed = false;
  // The first run of this command by the person's own app whose code was
  // edited outside the core.
  bool first_after_edit = false;
};
// The app is about to run `command` (its program, without arguments).
RunNote ApplyNoteRun(Record& r, const std::string& command);

}  // namespace fernwick::pageapps
