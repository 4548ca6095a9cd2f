// The code-state reports of the installed-apps store.
#include "core/apps/store/store.h"

namespace fernwick::pageapps {

base::Result<bool> Store::OwnSave(const std::string& id, const std::string& code, bool shared) {
  std::lock_guard lk(mu_);
  bool pending = false;
  TRY(ChangeLocked(id, [&](Record& r) {
    bool changed = ApplyOwnSave(r, code, shared);
    pending = !r.code.pending.empty();
    return changed;
  }));
  return pending;
}

base::Status Store::OutsideEdit(const std::string& id, const std::string& code, const std::string& mark, bool shared,
                                const Reach& reach) {
  std::lock_guard lk(mu_);
  return ChangeLocked(id, [&](Record& r) { return ApplyOutsideEdit(r, code, mark, shared, reach); });
}

base::Status Store::AppWrite(const std::string& id, const std::string& code, const std::string& mark, bool shared) {
  std::lock_guard lk(mu_);
  return ChangeLocked(id, [&](Record& r) { return ApplyAppWrite(r, code, mark, shared); });
}

base::Status Store::AcceptCode(const std::string& id, const std::string& code, const std::string& mark,
                               const Reach& reach) {
  std::lock_guard lk(mu_);
  return ChangeLocked(id, [&](Record& r) {
    ApplyAcceptCode(r, code, mark, reach);
    return true;
  });
}

base::Result<bool> Store::NoteRun(const std::string& id, const std::string& command) {
  std::lock_guard lk(mu_);
  bool first = false;
  TRY(ChangeLocked(id, [&](Record& r) {
    RunNote note = ApplyNoteRun(r, command);
    first = note.first_after_edit;
    return note.changed;
  }));
  return first;
}

}  // namespace fernwick::pageapps
