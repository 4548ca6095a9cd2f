#include "core/shell/planner/refusals.h"

#include <utility>

#include "lib/base/strings.h"

namespace fernwick::appcore {
namespace {

// The sentence of every refusal code, in the table's order.
#define FW_HOSTED_SITE "corvanta.com"
#define FW_SYNC_KEY_PREFIX "cvsk_"
constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
    {"not-a-folder", "That is not a folder. Pick a folder instead."},
    {"outside-home", "Only folders inside your home folder can be served. Pick a folder inside it."},
    {"is-home", "Your whole home folder can't be served. Pick a folder inside it."},
    {"protected-folder", "Fernwick keeps its own files in this folder, so it can't be served. Pick another folder."},
    {"overlaps-served", "This folder overlaps %s, which is already served. Stop serving that one first."},
    {"served-by-local", "Corvanta Local is serving this folder now. Stop it there first."},
    {"bound-to-local-sync", "This folder syncs with Corvanta Local. Disconnect it there first."},
    {"nested-trusted", "This folder overlaps the trusted folder %s. Stop trusting one of them first."},
    {"name-invalid", "That name can't be used. Use lowercase letters, numbers and hyphens."},
    {"name-taken", "Another served folder already uses that name. Pick another."},
    {"name-retired", "That name was used before and can't be used again. Pick another."},
    {"unknown-action", "Fernwick doesn't know that action. Update Fernwick and try again."},
    {"bad-arguments", "Something was missing from that request. Try again."},
    {"no-such-folder", "That folder is no longer listed. Add it again if you still want to use it."},
    {"no-such-program", "That program is no longer listed. Look at the list again."},
    {"no-such-document", "That HTML file is no longer listed. Open it again if you still need it."},
    {"file-missing", "That file isn't there anymore. It may have moved, or you may have deleted it."},
    {"file-outside-home", "Fernwick only opens files inside your home folder. Move the file there and open it again."},
    {"destination-exists", "A file with that name is already there. Choose another name."},
    {"no-such-request", "That request has ended. Try again if you still need it."},
    {"request-changed", "That request changed while you were answering. Look at it again."},
    {"answer-not-offered", "That answer isn't one this request offers. Choose one of the options shown."},
    {"not-allowed-now", "That isn't possible for this folder right now. Check the folder in Fernwick and try again."},
    {"unknown-preference", "Fernwick doesn't have that setting. Check the setting name or update Fernwick."},
    {"nothing-moved", "No folders were added to Fernwick. Corvanta Local keeps serving and syncing them. Check each folder below to see why."},
    {"nothing-to-move", "There are no Corvanta Local folders to add. Choose a folder to trust and serve instead."},
    {"not-connected", "Your Corvanta account isn't connected. Connect it in Fernwick first."},
    {"local-running", "Corvanta Local is still open. Quit it, then add your folders."},
    {"sync-key-shape", "That isn't a complete sync key. Paste the full key starting with " FW_SYNC_KEY_PREFIX "."},
    {"sync-key-refused", "Corvanta didn't accept that sync key. Get a new one on " FW_HOSTED_SITE "."},
    {"sync-wrong-account", "That sync key is for another account. Check the username or paste another key."},
    {"sync-offline", "Fernwick couldn't reach " FW_HOSTED_SITE ". Check your connection and try again."},
    {"sync-server-update", "Corvanta needs an update before Fernwick can sync with it. Try again later."},
    {"service-needed", "Fernwick isn't ready to sync yet. Try again in a moment."},
    {"sync-folder-not-empty", "This folder isn't empty. Choose an empty folder or make a new one."},
    {"sync-folder-in-use", "This folder is already in Fernwick. Choose another folder or make a new one."},
    {"sync-paused", "This folder isn't syncing. Turn syncing back on in Fernwick, then try again."},
    {"sync-key-stopped", "Your choice did not save. The item stays in Needs you. Enter your sync key again in Sync, then choose again."},
    {"conflict-gone", "That file isn't in conflict anymore. Nothing was changed."},
    {"conflict-changed", "That file changed since you looked. Review it again, then choose."},
    {"not-text", "This page isn't UTF-8 text, so it can't upload. Save it as UTF-8 and try again."},
    {"sync-downloading", "This folder's first sync is still running. Try Find it again once it finishes."},
    {"removal-gone", "Those attachments aren't waiting for you anymore. Nothing was changed."},
    {"confirm-needed", "This folder already has files. Check what will sync, then confirm."},
    {"confirm-sync-stop", "Syncing with Corvanta and local serving will stop. Your HTML files stay on this computer."},
    {"nothing-ready", "No update is ready yet. Try again later."},
    {"needs-confirmation", "This action needs your approval. Approve it in Fernwick first."},
    {"pending", "Answer the Fernwick dialog to finish."},
    {"dialog-open", "Another Fernwick dialog is already open. Answer it first."},
    {"no-dialogs", "Fernwick cannot show dialogs on this computer yet. Install zenity or kdialog, then try again."},
    {"failed", "Fernwick couldn't do that just now. Try again."},
    {"app-name-taken", "Another installed app already has this name."},
    {"app-name-empty", "Enter a name for this app."},
    {"app-not-html", "Fernwick can't open that file. Choose an HTML file."},
    {"app-still-open", "This app is still open. Close it and try again."},
    {"app-failed", "Something went wrong. Try again."},
    {"cannot-trust", "Fernwick can't trust this folder. Pick a folder inside your home folder that isn't hidden."},
    {"still-running", "Something is still running in Fernwick. Wait a moment, then try again."},
    {"not-yet", "Fernwick can't do that yet. Update Fernwick and try again."},
    {"restart-stops-work", "Changing the port restarts Fernwick and stops any running AI edit, program or sync. Wait a moment, or choose Restart anyway."},
    {"finish-in-settings", "Windows still opens .fernwick files with another app. Choose Fernwick in the Windows Settings page that just opened."},
    {"apps-off", "HTML file apps are turned off. Turn Allow HTML file apps back on in Settings, Apps first."},
    {"identity-changed", "A different folder now sits where this one was."},
    {"not-on-this-computer", "This team folder isn't on this computer yet."},
    {"not-from-account", "Only folders from your Corvanta account can sync."},
    {"connect-first", "Connect your Corvanta account first."},
    {"serve-first", "Serve this folder first."},
    {"viewer", "You can view this team folder but not change it."},
    {"stop-serving-first", "Stop serving this folder first."},
    {"not-own-address", "This folder already uses the address of the folder around it."},
    {"not-local", "You can only merge folders on this computer that don't belong to a team."},
    {"served-elsewhere", "Another copy of Fernwick is serving this folder. Stop it there first."},
    {"unsaved-edits", "Some edits in this folder haven't been saved yet. Try again in a moment."},
    {"quit-unsaved", "Some edits haven't been saved yet. Try again, or quit anyway and lose them."},
    {"port-invalid", "Enter a port number between 1024 and 65535."},
    {"port-same", "Fernwick is already using that port. Enter a different port number."},
    {"port-taken", "Port %s is already being used by another program on this computer. Try another number."},
    {"port-unsaved", "Save your open HTML files before changing the port, then try again."},
    {"no-such-tool", "That AI tool was not found on this computer. Choose an installed tool instead."},
    {"command-invalid", "Enter a command to run, and make sure every quotation mark is closed."},
    {"command-not-found", "Could not find \u201c%s\u201d on this computer. Enter a full file path or a command installed on your system."},
    {"not-on-this-system", "Change this setting in the Fernwick app window instead."},
};

#undef FW_HOSTED_SITE
#undef FW_SYNC_KEY_PREFIX

}  // namespace

std::string ForSystem(std::string_view text, std::string_view os) {
  // The texts name this computer's things; Windows calls them otherwise.
  if (os != "windows") return std::string(text);
  static constexpr std::pair<std::string_view, std::string_view> pairs[] = {
      {"this computer", "this PC"}, {"your computer", "your PC"}, {"your file manager", "File Explorer"}};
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
