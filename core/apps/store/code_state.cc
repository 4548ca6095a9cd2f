#include "core/apps/store/code_state.h"

#include <algorithm>

namespace fernwick::pageapps {

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool Wider(const Reach& reach, const std::vector<std::string>& recorded) {
  if (!reach) return false;
  return std::any_of(reach->begin(), reach->end(), [&](const std::string& o) { return !Contains(recorded, o); });
}

}  // namespace

bool ApplyOwnSave(Record& r, const std::string& code, bool shared) {
  if (code.empty()) return false;
  CodeState& c = r.code;
  const std::string pending = c.pending;
  const std::string newest = c.accepted.empty() ? "" : c.accepted.back();
  if (Yours(r.owner) && !shared) {
    c.Accept(code);
    c.pending.clear();
  } else if (!c.IsAccepted(code)) {
    c.pending = code;
  } else if (c.pending.empty()) {
    c.Accept(code);
  }
  return c.pending != pending || (c.accepted.empty() ? "" : c.accepted.back()) != newest;
}

bool ApplyOutsideEdit(Record& r, const std::string& code, const std::string& mark, bool shared,
                      const Reach& reach) {
  CodeState& c = r.code;
  const bool mark_changed = !mark.empty() && mark != r.mark;
  if (code.empty() || (code == c.Current() && !mark_changed)) return false;
  if (code != c.Current()) c.edited = true;
  const bool yours = Yours(r.owner);
  if ((mark_changed && !yours) || Wider(reach, c.reach)) {
    c.pending = code;
    return true;
  }
  if ((yours && !shared) || c.IsAccepted(code)) {
    c.Accept(code);
    c.pending.clear();
  } else if (shared || !c.pending.empty()) {
    c.pending = code;
    return true;
  } else {
    c.Accept(code);
  }
  if (reach) c.reach = *reach;
  if (mark_changed) r.mark = mark;
  return true;
}

bool ApplyAppWrite(Record& r, const std::string& code, const std::string& mark, bool shared) {
  return ApplyOutsideEdit(r, code, mark, Yours(r.owner) ? shared : true, std::nullopt);
}

void ApplyAcceptCode(Record& r, const std::string& code, const std::string& mark, const Reach& reach) {
  r.code.Accept(code);
  if (!code.empty() && r.code.pending == code) r.code.pending.clear();
  if (!mark.empty()) r.mark = mark;
  if (reach) r.code.reach = *reach;
}

RunNote ApplyNoteRun(Record& r, const std::string& command) {
  CodeState& c = r.code;
  if (Contains(c.ran, command)) return {};
  RunNote note{.changed = true, .first_after_edit = Yours(r.owner) && c.edited};
  c.ran.push_back(command);
  if (c.ran.size() > kMaxRan) c.ran.erase(c.ran.begin(), c.ran.end() - kMaxRan);
  return note;
}

}  // namespace fernwick::pageapps
