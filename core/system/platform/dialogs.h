// Questions to the person when the core runs without the desktop app:
// confirmation dialogs, a hidden-answer prompt and a folder chooser, shown
// with zenity (texts as arguments, never markup, never through a shell).
//
// A dialog gives up after 120 seconds. Cancelling (the cancel button, Escape
// or closing the window) is a refusal, never an error. Without a display or
// zenity every operation fails with the kNoDesktop error, so the caller can
// advise the person instead of taking silence for an answer.
#pragma once

#include <string>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::platform {

// Button labels of a confirmation. An empty deny is "Deny"; an empty always
// shows no third button; a non-empty later means no default and no cancel
// button (only the buttons answer).
struct ConfirmLabels {
  std::string allow;
  std::string always;
  std::string later;
  std::string deny;
};

enum class ConfirmChoice : int { kDismissed = 0, kDeny = 1, kAllowOnce = 2, kAllowAlways = 3 };

// "dismissed", "deny", "allow-once", "allow-always" (other values: "dismissed").
std::string_view ConfirmChoiceText(ConfirmChoice c);

// One item line of a message: icon ("folder", "globe") and text, joined by
// the record and unit separators; dialogs show it as "• " + text.
std::string Item(std::string_view icon, std::string_view text);
// message with its item lines turned into bullet lines.
std::string BulletItems(std::string_view message);

// The allow-or-deny dialog; a failure answers dismissed with the error.
// Ending ctx withdraws the question: the dialog closes and the answer is
// dismissed.
base::Result<ConfirmChoice> Confirm(const std::string& title, const std::string& message, const ConfirmLabels& labels,
                                    const base::Context& ctx = base::Background());
// Two buttons, allow and "Deny"; true only for the allow button (ending ctx
// closes the dialog: false).
base::Result<bool> ConfirmWithButtons(const std::string& title, const std::string& message, const std::string& allow,
                                      const base::Context& ctx = base::Background());
// Two buttons, confirm and "Cancel"; true only for the confirm button.
base::Result<bool> ConfirmChange(const std::string& title, const std::string& message, const std::string& confirm);

struct PromptAnswer {
  std::string text;
  bool given = false;
};
// Asks for a hidden text answer; the answer is never logged or kept.
base::Result<PromptAnswer> PromptSecret(const std::string& title, const std::string& message);

struct FolderChoice {
  std::string path;
  bool chosen = false;
};
// The system's folder chooser (no time limit).
base::Result<FolderChoice> SelectFolder(const std::string& prompt);

// Always fails with "unsupported operation".
base::Result<std::string> ChooseFile(const std::string& prompt);
// The system's chooser of one file (no time limit); path is the file chosen.
base::Result<FolderChoice> SelectFile(const std::string& prompt);

// The zenity arguments of each dialog, for tests.
std::vector<std::string> ConfirmArgs(const std::string& title, const std::string& message,
                                     const ConfirmLabels& labels);
std::vector<std::string> TwoButtonArgs(const std::string& title, const std::string& message,
                                       const std::string& allow, const std::string& cancel);

}  // namespace fernwick::platform
