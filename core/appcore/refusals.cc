#include "core/appcore/refusals.h"

#include <utility>

#include "lib/base/strings.h"

namespace fernwick::appcore {
namespace {

// The codes this core can give so far, with their sentences.
constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
    {"unknown-action", "Fernwick doesn't know that action. Update Fernwick and try again."},
    {"bad-arguments", "Something was missing from that request. Try again."},
    {"no-such-document", "That HTML file is no longer listed. Open it again if you still need it."},
    {"file-missing", "That file isn't there anymore. It may have moved, or you may have deleted it."},
    {"file-outside-home", "Fernwick only opens files inside your home folder. Move the file there and open it again."},
    {"failed", "Fernwick couldn't do that just now. Try again."},
    {"no-such-folder", "That folder is no longer listed. It may have moved, or its access was already removed."},
    {"cannot-trust", "Fernwick can't trust this folder. Pick a folder inside your home folder that isn't hidden."},
    {"still-running", "Something is still running in Fernwick. Wait a moment, then try again."},
    {"not-a-folder", "That is not a folder. Pick a folder instead."},
    {"not-allowed-now", "That isn't possible for this folder right now. Check the folder in Fernwick and try again."},
    {"sync-downloading", "This folder's first sync is still running. Try Find it again once it finishes."},
    {"needs-confirmation", "This action needs your approval. Approve it in Fernwick first."},
    {"pending", "Answer the Fernwick dialog to finish."},
    {"dialog-open", "Another Fernwick dialog is already open. Answer it first."},
    {"no-dialogs", "Fernwick cannot show dialogs on this computer yet. Install zenity or kdialog, then try again."},
    {"confirm-needed", "This folder already has files. Check what will sync, then confirm."},
    {"command-invalid", "Enter a command to run, and make sure every quotation mark is closed."},
    {"command-not-found",
     "Could not find \u201c%s\u201d on this Mac. Enter a full file path or a command installed on your system."},
    {"identity-changed", "A different folder now sits where this one was."},
    {"unsaved-edits", "Some edits in this folder haven't been saved yet. Try again in a moment."},
    {"name-invalid", "That name can't be used. Use lowercase letters, numbers and hyphens."},
    {"not-yet", "Fernwick can't do that yet. Update Fernwick and try again."},
    {"quit-unsaved", "Some edits haven't been saved yet. Try again, or quit anyway and lose them."},
    {"port-taken", "Port %s is already being used by another app on this Mac. Try another number."},
    {"port-invalid", "Enter a port number between 1024 and 65535."},
    {"port-same", "Fernwick is already using that port. Enter a different port number."},
    {"port-unsaved", "Save your open HTML files before changing the port, then try again."},
    {"restart-stops-work",
     "Changing the port restarts Fernwick and stops any running AI edit, program or sync. Wait a moment, or choose "
     "Restart anyway."},
};

}  // namespace

std::string ForSystem(std::string_view text, std::string_view os) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  if (os == "linux") {
    pairs = {{"another app on this Mac", "another program on this computer"},
             {"this Mac", "this computer"},
             {"your Mac", "your computer"},
             {"in Finder", "in your file manager"}};
  } else if (os == "windows") {
    pairs = {{"this Mac", "this PC"}, {"your Mac", "your PC"}, {"in Finder", "in File Explorer"}};
  } else {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool hit = false;
    for (const auto& [from, to] : pairs) {
      if (text.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        hit = true;
        break;
      }
    }
    if (!hit) out.push_back(text[i++]);
  }
  return out;
}

std::string RefusalMessage(const shellapi::Refusal& r, std::string_view os, std::string_view other_name) {
  if (!r.text.empty()) return r.text;
  for (const auto& [code, text] : kTexts) {
    if (code != r.code) continue;
    std::string t(text);
    std::string_view fill = !other_name.empty() ? other_name : !r.other_name.empty() ? r.other_name : r.other_path;
    if (auto at = t.find("%s"); at != std::string::npos) t.replace(at, 2, fill);
    return ForSystem(t, os);
  }
  return r.code;
}

shellapi::Refusal Refuse(std::string_view code, std::string_view os) {
  shellapi::Refusal r;
  r.code = std::string(code);
  r.text = RefusalMessage(r, os);
  return r;
}

}  // namespace fernwick::appcore
