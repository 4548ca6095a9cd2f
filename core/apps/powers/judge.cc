#include "core/apps/powers/judge.h"

namespace fernwick::pageapps {

Judgment Judge(std::string_view disk, const Input& in) {
  Judgment j;
  j.Verdict = Decide(in);
  PowerVerdict& v = j.Verdict;
  if (v.kind == PowerVerdict::Refused && (v.reason == kNotDeclared || v.reason == kNeverReason)) {
    j.action = Judgment::Fail;
    j.Code = v.reason;
    return j;
  }
  if (in.Power == "app") return j;
  if (in.Hash.empty()) {
    j.action = Judgment::Fail;
    j.Code = kCodeChanged;
    v = PowerVerdict{PowerVerdict::Refused, std::string(kCodeChanged), ""};
    return j;
  }
  const bool differs = !disk.empty() && disk != in.Hash;
  switch (v.kind) {
    case PowerVerdict::ReviewCode:
      j.action = Judgment::CodeQuestion;
      j.Accepted = in.App.code.accepted.empty() ? in.Hash : in.App.code.accepted.back();
      j.Changed = differs;
      return j;
    case PowerVerdict::Refused:
      j.action = Judgment::Fail;
      j.Code = v.reason;
      return j;
    case PowerVerdict::Ask:
    case PowerVerdict::AskTyped:
      if ((!in.Own() || in.Shared) && differs) {
        j.action = Judgment::Stale;
        j.Code = kCodeChanged;
      } else {
        j.action = Judgment::AskPerson;
      }
      return j;
    case PowerVerdict::Allow:
      if (CodeGated(in, StoredPower(in.Power)) && differs && !in.App.code.IsAccepted(std::string(disk))) {
        v = PowerVerdict{PowerVerdict::ReviewCode};
        j.action = Judgment::Stale;
        j.Code = kCodeChanged;
      }
      return j;
  }
  return j;
}

}  // namespace fernwick::pageapps
