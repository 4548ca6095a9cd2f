#include "core/system/platform/dialogs.h"

#include "core/system/platform/desktop_tools.h"
#include "lib/base/strings.h"

namespace fernwick::platform {
namespace {

constexpr auto kGiveUp = std::chrono::seconds(120);
// zenity's own time limit ends the dialog first; this one only catches a
// tool that hangs past it.
constexpr auto kHardLimit = std::chrono::seconds(130);
// A file chooser gets longer, but not for ever: a click waiting on it is
// joined when the program ends.
constexpr auto kChooserGiveUp = std::chrono::seconds(600);
constexpr auto kChooserHardLimit = std::chrono::seconds(610);
constexpr int kZenityCancel = 1;
constexpr int kZenityTimeout = 5;

std::vector<std::string> Common(const std::string& title) {
  return {"zenity", "--no-markup", "--timeout=" + std::to_string(kGiveUp.count()), "--title=" + title};
}

std::string TrimLineFeeds(std::string_view s) { return base::Trim(s, "\n"); }

// zenity reads backslash escapes in a dialog's text ("\n" becomes a line
// break): the text reaches the person as written only with each backslash
// doubled.
std::string ZenityText(std::string_view s) { return base::ReplaceAll(s, "\\", "\\\\"); }

// A button label (and an entry's text) takes "_" as the mark of a keyboard
// shortcut; "__" shows one underscore.
std::string Mnemonic(std::string_view s) { return base::ReplaceAll(s, "_", "__"); }

std::string Button(const base::RunResult& r) { return base::TrimRight(r.out, "\r\n"); }

// Runs a zenity dialog where one can be shown. zenity ends with the status
// of a cancel (1) also when its toolkit cannot open the display (the X
// server went away or was resetting): that is no answer of the person's,
// and it is told apart by what the toolkit prints.
base::Result<base::RunResult> RunZenity(const std::vector<std::string>& args, std::chrono::seconds limit,
                                        const base::Context& ctx = base::Background()) {
  TRY(NeedDesktopTool("zenity"));
  base::RunResult r = TRY(RunTool(args, "", limit, ctx));
  if (r.status.code == kZenityCancel && r.out.empty() && base::Contains(r.err, "cannot open display")) {
    return base::Fail(base::Error(
        fmt::format("platform: no dialog available: zenity cannot open the display: {}", base::TrimSpace(r.err)),
        kNoDesktop));
  }
  return r;
}

base::Error ToolFailure(const char* what, const base::RunResult& r) {
  std::string detail = base::TrimSpace(r.err);
  return base::Error(fmt::format("platform: {}: zenity {}{}{}", what, r.status.ToString(), detail.empty() ? "" : ": ",
                                 detail));
}

}  // namespace

std::string_view ConfirmChoiceText(ConfirmChoice c) {
  switch (c) {
    case ConfirmChoice::kDeny: return "deny";
    case ConfirmChoice::kAllowOnce: return "allow-once";
    case ConfirmChoice::kAllowAlways: return "allow-always";
    default: return "dismissed";
  }
}

std::string Item(std::string_view icon, std::string_view text) {
  return std::string("\x1e") + std::string(icon) + "\x1f" + std::string(text);
}

std::string BulletItems(std::string_view message) {
  std::vector<std::string> lines = base::Split(message, "\n");
  for (std::string& line : lines) {
    if (!base::HasPrefix(line, "\x1e")) continue;
    auto cut = base::Cut(std::string_view(line).substr(1), "\x1f");
    if (cut.found) line = "\u2022 " + cut.after;
  }
  return base::Join(lines, "\n");
}

std::vector<std::string> ConfirmArgs(const std::string& title, const std::string& message,
                                     const ConfirmLabels& labels) {
  std::string deny = labels.deny.empty() ? "Deny" : labels.deny;
  std::vector<std::string> args = Common(title);
  args.push_back("--question");
  args.push_back("--icon-name=dialog-warning");
  args.push_back("--text=" + ZenityText(BulletItems(message)));
  if (labels.later.empty()) {
    // Deny is the default and the cancel button: Return and Escape deny.
    args.push_back("--ok-label=" + Mnemonic(labels.allow));
    args.push_back("--cancel-label=" + Mnemonic(deny));
    if (!labels.always.empty()) args.push_back("--extra-button=" + Mnemonic(labels.always));
    args.push_back("--default-cancel");
  } else {
    // No default and no cancel button: only a button answers.
    args.push_back("--switch");
    args.push_back("--extra-button=" + Mnemonic(deny));
    args.push_back("--extra-button=" + Mnemonic(labels.allow));
    if (!labels.always.empty()) args.push_back("--extra-button=" + Mnemonic(labels.always));
  }
  return args;
}

std::vector<std::string> TwoButtonArgs(const std::string& title, const std::string& message,
                                       const std::string& allow, const std::string& cancel) {
  std::vector<std::string> args = Common(title);
  args.insert(args.end(), {"--question", "--icon-name=dialog-warning", "--text=" + ZenityText(message),
                           "--ok-label=" + Mnemonic(allow), "--cancel-label=" + Mnemonic(cancel), "--default-cancel"});
  return args;
}

base::Result<ConfirmChoice> Confirm(const std::string& title, const std::string& message,
                                    const ConfirmLabels& labels, const base::Context& ctx) {
  std::string deny = labels.deny.empty() ? "Deny" : labels.deny;
  base::RunResult r = TRY(RunZenity(ConfirmArgs(title, message, labels), kHardLimit, ctx));
  if (r.canceled) return ConfirmChoice::kDismissed;
  const int code = r.status.code;
  if (r.status.ok()) return ConfirmChoice::kAllowOnce;  // the OK button is Allow
  if (code == kZenityTimeout) return ConfirmChoice::kDismissed;
  if (code != kZenityCancel) return base::Fail(ToolFailure("confirm", r));
  // zenity prints an extra button's label as it was given.
  std::string button = Button(r);
  if (button.empty()) {
    // Cancel button, Escape or the window closed: a refusal where deny is
    // the cancel button; with only answer buttons, no button was chosen.
    return labels.later.empty() ? ConfirmChoice::kDeny : ConfirmChoice::kDismissed;
  }
  if (button == Mnemonic(deny)) return ConfirmChoice::kDeny;
  if (!labels.always.empty() && button == Mnemonic(labels.always)) return ConfirmChoice::kAllowAlways;
  if (button == Mnemonic(labels.allow)) return ConfirmChoice::kAllowOnce;
  return ConfirmChoice::kDismissed;
}

static base::Result<bool> TwoButton(const std::string& title, const std::string& message, const std::string& allow,
                                    const std::string& cancel, const base::Context& ctx = base::Background()) {
  base::RunResult r = TRY(RunZenity(TwoButtonArgs(title, message, allow, cancel), kHardLimit, ctx));
  if (r.canceled) return false;
  if (r.status.ok()) return !allow.empty();
  if (r.status.code == kZenityCancel || r.status.code == kZenityTimeout) return false;
  return base::Fail(ToolFailure("confirm", r));
}

base::Result<bool> ConfirmWithButtons(const std::string& title, const std::string& message, const std::string& allow,
                                      const base::Context& ctx) {
  return TwoButton(title, message, allow, "Deny", ctx);
}

base::Result<bool> ConfirmChange(const std::string& title, const std::string& message, const std::string& confirm) {
  return TwoButton(title, message, confirm, "Cancel");
}

base::Result<PromptAnswer> PromptSecret(const std::string& title, const std::string& message) {
  std::vector<std::string> args = Common(title);
  args.insert(args.end(), {"--entry", "--hide-text", "--text=" + Mnemonic(ZenityText(message)), "--ok-label=OK",
                           "--cancel-label=Cancel"});
  base::RunResult r = TRY(RunZenity(args, kHardLimit));
  if (r.status.ok()) return PromptAnswer{TrimLineFeeds(r.out), true};
  if (r.status.code == kZenityCancel) return PromptAnswer{};
  if (r.status.code == kZenityTimeout) return base::Fail("platform: prompt: nobody answered within 120 seconds");
  return base::Fail(ToolFailure("prompt", r));
}

base::Result<FolderChoice> SelectFolder(const std::string& prompt) {
  std::vector<std::string> args = {"zenity", "--file-selection", "--directory",
                                   "--timeout=" + std::to_string(kChooserGiveUp.count()), "--title=" + prompt};
  base::RunResult r = TRY(RunZenity(args, kChooserHardLimit));
  if (r.status.ok()) return FolderChoice{TrimLineFeeds(r.out), true};
  if (r.status.code == kZenityCancel || r.status.code == kZenityTimeout) return FolderChoice{};
  return base::Fail(ToolFailure("choose folder", r));
}

base::Result<std::string> ChooseFile(const std::string&) { return base::Fail("unsupported operation"); }

base::Result<FolderChoice> SelectFile(const std::string& prompt) {
  std::vector<std::string> args = {"zenity", "--file-selection",
                                   "--timeout=" + std::to_string(kChooserGiveUp.count()), "--title=" + prompt};
  base::RunResult r = TRY(RunZenity(args, kChooserHardLimit));
  if (r.status.ok()) return FolderChoice{TrimLineFeeds(r.out), true};
  if (r.status.code == kZenityCancel || r.status.code == kZenityTimeout) return FolderChoice{};
  return base::Fail(ToolFailure("choose file", r));
}

}  // namespace fernwick::platform
