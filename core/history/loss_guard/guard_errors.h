// The guard's fixed errors, told apart by their codes (base::Error::Is finds
// them through any wrapping): no pending event, wrong event id, data that
// cannot be restored, no whole-file backup, unknown choice.
#pragma once

#include <string_view>

#include "lib/base/error.h"

namespace fernwick::dataguard {

inline constexpr std::string_view kCodeNoPending = "dataguard_no_pending_event";
inline constexpr std::string_view kCodeWrongEvent = "dataguard_event_mismatch";
inline constexpr std::string_view kCodeCannotRestore = "dataguard_cannot_restore";
inline constexpr std::string_view kCodeNoBackup = "dataguard_no_backup";
inline constexpr std::string_view kCodeBadChoice = "dataguard_unknown_choice";

inline constexpr std::string_view kNoPendingText = "dataguard: no pending data-loss event";
inline constexpr std::string_view kWrongEventText = "dataguard: event id mismatch (already resolved?)";
inline constexpr std::string_view kCannotRestoreText =
    "dataguard: data could not be restored onto the current page; use revert";
inline constexpr std::string_view kNoBackupText = "dataguard: no whole-file backup is available to revert to";
inline constexpr std::string_view kBadChoiceText = "dataguard: unknown choice";

// The fixed errors.
base::Error NoPendingError();
base::Error WrongEventError();
base::Error CannotRestoreError();
base::Error NoBackupError();
base::Error BadChoiceError();

// The fixed error of code followed by ": " and the cause's text; both stay
// findable with Is.
base::Error WrapFixed(const base::Error& fixed, base::Error cause);
// The fixed error followed by ": " and a note ("a restore needs a write-back").
base::Error WithNote(const base::Error& fixed, std::string_view note);

}  // namespace fernwick::dataguard
