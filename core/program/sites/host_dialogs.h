// The host's questions to the person: confirmations, choosers and the
// hidden-answer prompt. Each takes the runtime's replacement when one is
// set, else the platform's dialog; under the desktop app the native
// confirmations and the prompt show nothing and answer no.
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "core/system/platform/dialogs.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::flows {

// The sentence that tells the person how to get questions in a window,
// for the error of a dialog that could not be shown.
std::string DialogAdvice(const base::Error& e);
// Logs why a question could not be shown and, when no dialog can be shown
// here at all, the advice.
void LogDialogFailure(hoststate::App& a, const std::string& line, const base::Error& e);

// Two native buttons, button and "Deny"; true only for button.
base::Result<bool> ConfirmWithButtons(hoststate::App& a, const std::string& title, const std::string& message,
                                      const std::string& button, const base::Context& ctx = base::Background());
// Two native buttons, button and "Cancel"; true only for button.
base::Result<bool> ConfirmChange(hoststate::App& a, const std::string& title, const std::string& message,
                                 const std::string& button);
// The folder chooser: the runtime's, else the platform's.
base::Result<platform::FolderChoice> SelectFolder(hoststate::App& a, const std::string& prompt);
// The file chooser: the runtime's, else "unsupported operation".
base::Result<platform::FolderChoice> SelectFileWith(hoststate::App& a, const std::string& prompt);
// The hidden-answer prompt: the runtime's, else the platform's (nothing
// entered under the desktop app).
base::Result<platform::PromptAnswer> PromptSecret(hoststate::App& a, const std::string& title,
                                                  const std::string& message);

}  // namespace fernwick::flows
