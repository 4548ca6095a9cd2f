#include "core/program/sites/host_dialogs.h"

#include "core/system/platform/desktop_tools.h"
#include "lib/base/strings.h"

namespace fernwick::flows {

using hoststate::App;

namespace {

// The desktop app asks its own questions; the core shows none beside it.
bool NoNativeDialog(App& a, std::string_view what) {
  if (!a.shell) return false;
  a.Logf("No {} dialog when the desktop app runs this host; the answer is no", what);
  return true;
}

}  // namespace

std::string DialogAdvice(const base::Error& e) {
  return "Fernwick cannot ask you questions in a window here (" +
         std::string(base::TrimPrefix(e.message(), "platform: no dialog available: ")) +
         "). Install zenity and run Fernwick in a desktop session to answer them.";
}

void LogDialogFailure(App& a, const std::string& line, const base::Error& e) {
  a.Log(line);
  if (!e.Is(platform::kNoDesktop)) return;
  // Advice known since start-up is the same sentence; a display that went
  // away since is told in its own words.
  a.Log(a.dialog_advice.empty() ? DialogAdvice(e) : a.dialog_advice);
}

base::Result<bool> ConfirmWithButtons(App& a, const std::string& title, const std::string& message,
                                      const std::string& button, const base::Context& ctx) {
  if (NoNativeDialog(a, "confirm")) return false;
  return platform::ConfirmWithButtons(title, message, button, ctx);
}

base::Result<bool> ConfirmChange(App& a, const std::string& title, const std::string& message,
                                 const std::string& button) {
  if (NoNativeDialog(a, "confirm-change")) return false;
  return platform::ConfirmChange(title, message, button);
}

base::Result<platform::FolderChoice> SelectFolder(App& a, const std::string& prompt) {
  if (a.rt->choose_folder) return a.rt->choose_folder(prompt);
  if (NoNativeDialog(a, "select-folder")) return platform::FolderChoice{};
  return platform::SelectFolder(prompt);
}

base::Result<platform::FolderChoice> SelectFileWith(App& a, const std::string& prompt) {
  if (a.rt->choose_file) return a.rt->choose_file(prompt);
  return base::Fail("unsupported operation");
}

base::Result<platform::PromptAnswer> PromptSecret(App& a, const std::string& title, const std::string& message) {
  if (a.rt->prompt_secret) return a.rt->prompt_secret(title, message);
  if (NoNativeDialog(a, "prompt-secret")) return platform::PromptAnswer{};
  return platform::PromptSecret(title, message);
}

}  // namespace fernwick::flows
