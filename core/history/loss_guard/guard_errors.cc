#include "core/history/loss_guard/guard_errors.h"

#include <string>

namespace fernwick::dataguard {

base::Error NoPendingError() { return base::Error(std::string(kNoPendingText), kCodeNoPending); }
base::Error WrongEventError() { return base::Error(std::string(kWrongEventText), kCodeWrongEvent); }
base::Error CannotRestoreError() { return base::Error(std::string(kCannotRestoreText), kCodeCannotRestore); }
base::Error NoBackupError() { return base::Error(std::string(kNoBackupText), kCodeNoBackup); }
base::Error BadChoiceError() { return base::Error(std::string(kBadChoiceText), kCodeBadChoice); }

base::Error WrapFixed(const base::Error& fixed, base::Error cause) {
  return base::Error::Wrap(fixed.message(), std::move(cause), fixed.code());
}

base::Error WithNote(const base::Error& fixed, std::string_view note) {
  return base::Error(fixed.message() + ": " + std::string(note), fixed.code());
}

}  // namespace fernwick::dataguard
