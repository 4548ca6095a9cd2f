// What the window's bridge does with a power request once the code on disk
// is known (Decide, then):
//   not_declared or never          -> Fail with that code;
//   the power "app"                -> Proceed;
//   no served code identity        -> Fail "code_changed" (verdict Refused);
//   ReviewCode                     -> CodeQuestion (Accepted: the last
//                                     accepted identity, else the served
//                                     one; Changed: disk differs);
//   no_root, unpinned_script       -> Fail with that code;
//   Ask, AskTyped                  -> Stale "code_changed" when the app is
//                                     not the person's own or is shared and
//                                     the disk code differs, else AskPerson;
//   Allow                          -> Stale "code_changed" (verdict
//                                     ReviewCode) when gated and the disk
//                                     code is neither served nor accepted,
//                                     else Proceed.
#pragma once

#include <string>
#include <string_view>

#include "core/apps/powers/decide.h"

namespace fernwick::pageapps {

struct Judgment {
  enum Action { Proceed = 0, Fail = 1, AskPerson = 2, CodeQuestion = 3, Stale = 4 };
  PowerVerdict Verdict;
  Action action = Proceed;
  std::string Code;      // the refusal code for the window
  std::string Accepted;  // the code identity to show as the last accepted one
  bool Changed = false;  // the disk no longer holds the served code
  bool operator==(const Judgment&) const = default;
};

// disk: the code identity of the document on disk now, "" when unknown.
Judgment Judge(std::string_view disk, const Input& in);

}  // namespace fernwick::pageapps
