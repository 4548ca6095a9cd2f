#include "app/strings/request.h"

#include "app/strings/pieces.h"
#include "app/strings/power.h"

namespace fernwick::app::strings::Request {
namespace {

// The power names of keys, in order.
std::vector<std::string> PowerNames(const std::vector<std::string>& powers) {
  std::vector<std::string> names;
  names.reserve(powers.size());
  for (const std::string& p : powers) names.push_back(Power::name(p));
  return names;
}

std::string PowerList(std::string_view lead, const std::vector<std::string>& powers) {
  if (powers.empty()) return "";
  return Cat({lead, Join(PowerNames(powers), ", "), "."});
}

}  // namespace

std::string title(std::string_view page) { return Cat({"Let ", page, " run a program?"}); }

std::string runNamed(std::string_view document, std::string_view program) {
  return Cat({"Let ", document, " run \u201c", program, "\u201d?"});
}

std::string builtinTitle(std::string_view document, std::string_view program) {
  return Cat({"Let ", document, " use ", program, "?"});
}

std::string builtinLead(std::string_view program, std::string_view folder) {
  return Cat({program, " will work only for this HTML file and only inside ", folder,
              ". After allowing, go back to the page and try again."});
}

std::string unknownTitle(std::string_view page) { return Cat({"Allow ", page, "?"}); }

std::string unknownProgram(std::string_view program) {
  return Cat({"If you allow this page, the question about running \u201c", program, "\u201d comes next."});
}

std::string callsIt(std::string_view name) { return Cat({"The HTML file calls it \u201c", name, "\u201d."}); }

std::optional<std::string> detailText(std::string_view code) {
  if (code.empty()) return std::nullopt;
  if (code == "in-downloads") return "It's in Downloads, where files from the internet land.";
  if (code == "in-temp") return "It's in the temporary folder, where installers leave files.";
  if (code == "just-arrived") return "It changed a moment ago.";
  if (code == "downloaded" || code == "download") return "It came from the internet.";
  if (code == "not-executable") return "It isn't marked as runnable.";
  if (code == "script-interpreter") return "It's a script another program runs for you.";
  if (code == "scope-unknown") return "Fernwick can't tell which folder this program may touch.";
  if (code == "main-folder") return "This is one of your main folders.";
  return std::string(code);
}

std::string folderLine(std::string_view path, std::string_view detail) {
  const std::optional<std::string> text = detailText(detail);
  if (!text) return std::string(path);
  return Cat({path, " \u00b7 ", *text});
}

std::string only(std::string_view text) { return Cat({"Only ", text}); }

std::string counter(int64_t n, int64_t total) { return Cat({Num(n), " of ", Num(total)}); }

std::string readFolder(std::string_view page) { return Cat({"Let ", page, " read a folder?"}); }

std::string readNote(std::string_view folder) {
  return Cat({"Allow once lasts as long as this HTML file can save. Trust lets every HTML file in ", folder,
              " save and link."});
}

std::string trustOwnFolder(std::string_view page) { return Cat({"Trust the folder ", page, " is in?"}); }

std::string trustNamed(std::string_view folder) { return Cat({"Trust ", folder}); }

std::string allowFile(std::string_view file) { return Cat({"Allow ", file}); }

std::string aiToolsTitle(std::string_view page, std::string_view level) {
  if (level == "change") return Cat({"Which folder may your AI agent read and change for ", page, "?"});
  return Cat({"Which folder may your AI agent read for ", page, "?"});
}

std::string_view aiToolsLeadFor(std::string_view level) {
  return level == "change" ? aiToolsChangeLead : aiToolsLead;
}

std::string programFolderTitle(std::string_view program, std::string_view document, std::string_view level) {
  return Cat({"Which folder may the program ", program, " in ", document,
              level == "change" ? " read and change?" : " read?"});
}

std::string_view programFolderLeadFor(std::string_view level) {
  return level == "change" ? programFolderChangeLead : programFolderLead;
}

std::string useAIEditing(std::string_view document) { return Cat({"Let ", document, " use AI editing?"}); }

std::string aiEditTeamLead(std::string_view teamFolder) {
  return Cat({"This HTML file is in ", teamFolder, ", a team folder where others can edit HTML files later."});
}

std::string fromTeam(std::string_view teamFolder) {
  return Cat({"From ", teamFolder, ". Its editors can change this HTML file later."});
}

std::string claimTitle(std::string_view page) { return Cat({"Treat ", page, " as an HTML file you made?"}); }

std::string installTitle(std::string_view app) { return Cat({"Install ", app, " as an app?"}); }

std::string installLead(std::string_view fileName) {
  return Cat({"It opens in its own window and saves to ", fileName,
              ". It goes in your applications menu."});
}

std::string installAddresses(const std::vector<std::string>& sites) {
  return Cat({"It can reach only these sites: ", Join(sites, ", ")});
}

std::string loadsCodeFrom(const std::vector<std::string>& sites) {
  if (sites.empty()) return "";
  if (sites.size() == 1) {
    return Cat({"This app runs code from an outside site that would get the same access: ", sites[0], "."});
  }
  return Cat({"This app runs code from outside sites that would get the same access: ", Join(sites, ", "), "."});
}

std::string aiReadRunning(std::string_view tool) {
  return Cat({tool, " is reading this HTML file now. Anything it finds will show here, and you do not have to wait "
                    "to choose."});
}

std::string aiReadFailed(std::string_view tool) {
  return Cat({"The AI read by ", tool,
              " did not finish (it may be signed out, offline or too slow), so there are no notes about this HTML "
              "file."});
}

std::string aiReadClean(std::string_view tool) {
  return Cat({tool, " read this HTML file and found none of the problems it looks for. This does not mean the HTML "
                    "file is safe."});
}

std::string aiReadFound(std::string_view tool) {
  return Cat({tool, " found these items and Fernwick checked them in the HTML file. Weigh this advice before you "
                    "choose:"});
}

std::optional<std::string> aiReadFinding(std::string_view kind, std::string_view host, int64_t line) {
  const std::string at = Num(line);
  if (kind == "sendsData") {
    return Cat({"This HTML file may send what you type or open to ", host, ", on line ", at, "."});
  }
  if (kind == "loadsCode") {
    return Cat({"This HTML file may load code from ", host,
                " while it runs, so what it does can change after install, on line ", at, "."});
  }
  if (kind == "tracks") return Cat({"This HTML file may tell ", host, " when and how you use it, on line ", at, "."});
  if (kind == "runsCommands") {
    return Cat({"This HTML file may take commands from ", host, " and run them on this computer, on line ", at, "."});
  }
  return std::nullopt;
}

std::string installServiceTitle(std::string_view app) { return Cat({"Install ", app, " as a background service?"}); }

std::string installServiceClaimTitle(std::string_view app) {
  return Cat({"Trust ", app, " as a background service?"});
}

std::string installServiceBodyYours(std::string_view app, std::string_view serviceName) {
  return Cat({app, " provides \u201c", serviceName,
              "\u201d in the background when HTML files you allow call it. It adds no app icon or window, and "
              "double-clicking the HTML file still opens it as usual."});
}

std::string installServiceReplaceNote(std::string_view installedApp, std::string_view serviceName) {
  return Cat({"Installing replaces ", installedApp, ", which currently provides \u201c", serviceName, "\u201d."});
}

std::string serviceCallerTitle(std::string_view caller, std::string_view service) {
  return Cat({"Let ", caller, " use \u201c", service, "\u201d?"});
}

std::string serviceCallerBody(std::string_view caller, std::string_view service, std::string_view summary) {
  if (summary.ends_with('.')) summary.remove_suffix(1);
  std::string out = Cat({caller, " wants to use your \u201c", service, "\u201d background service"});
  if (!summary.empty()) out += Cat({" (", summary, ")"});
  return out + ". Fernwick remembers your choice, and you can change it anytime in Settings \u203a Apps.";
}

std::string serviceCallerAllowFolder(std::string_view folder) { return Cat({"Allow for Folder ", folder}); }

std::string smallPowerTitle(std::string_view power, std::string_view app, std::string_view target) {
  if (power == "ai") return Cat({"Let ", app, " use Ask AI?"});
  if (power == "ai-hourly") return Cat({app, " has asked AI 60 times in the last hour. Let it keep asking today?"});
  if (power == "notifications") return Cat({"Let ", app, " show notifications?"});
  if (power == "clipboard") return Cat({"Let ", app, " copy to the clipboard?"});
  if (power == "clipboard-read") return Cat({"Let ", app, " read the clipboard?"});
  if (power == "shortcuts") return Cat({"Let ", app, " use the shortcut ", target, "?"});
  if (power == "menu-bar") return Cat({"Let ", app, " add an item to the tray?"});
  if (power == "always-on-top") return Cat({"Let ", app, " stay on top of other windows?"});
  return keepFileTitle(app, target);
}

std::string smallPowerBody(std::string_view power, std::string_view app, std::string_view target, bool keepRunning) {
  if (power == "ai") {
    return "Ask AI runs your AI agent and uses your AI plan. You can turn this off in Settings \u203a Apps.";
  }
  if (power == "ai-hourly") {
    return "Each Ask AI request runs your AI agent and uses your AI plan. Keep Asking Today removes the hourly limit "
           "for this HTML file app until midnight. Not Now makes the app wait until it is under 60 in an hour again. "
           "Never for This App keeps the 60 an hour limit for good and never asks about it again, while Ask AI stays "
           "on.";
  }
  if (power == "notifications") {
    return Cat({app, " can show alerts on this computer while it runs. You can turn this off anytime in Settings \u203a "
                     "Apps."});
  }
  if (power == "clipboard") {
    return Cat({app, " can copy text to your clipboard, replacing what you copied last, without reading what is "
                     "there now. You can remove this anytime in Settings \u203a Apps."});
  }
  if (power == "clipboard-read") {
    return Cat({app, " can read text from your clipboard while it runs, including passwords or other private text "
                     "you copied. You can remove this anytime in Settings \u203a Apps."});
  }
  if (power == "shortcuts") {
    return Cat({"Pressing ", target, " triggers ", app,
                " even when another app is in front. You can remove this shortcut anytime in Settings \u203a Apps."});
  }
  if (power == "menu-bar" && keepRunning) {
    return Cat({app, " will show its own menu in the tray and keep running after you close its window. You "
                     "can quit it from that menu or turn this off in Settings \u203a Apps."});
  }
  if (power == "menu-bar") {
    return Cat({app, " will show its own menu in the tray while its window is open. You can turn this off "
                     "anytime in Settings \u203a Apps."});
  }
  if (power == "always-on-top") {
    return Cat({app, "'s window will float above other windows even when you switch to another app. You can turn "
                     "this off anytime in Settings \u203a Apps."});
  }
  return keepBody(app, target);
}

std::string keepFileTitle(std::string_view app, std::string_view target) {
  return Cat({"Let ", app, " keep using ", target, "?"});
}

std::string keepTitle(std::string_view app, std::string_view target) { return keepFileTitle(app, target); }

std::string keepBody(std::string_view app, std::string_view target) {
  return Cat({"Next time you open ", app, ", it can use ", target,
              " again without asking. You can remove it anytime in Settings \u203a Apps."});
}

std::string fullAccessWarning(std::string_view app) {
  return Cat({app, " wasn't made on this computer. Full access lets it run any command and read, change or delete any "
                   "file you can reach."});
}

std::string fullAccessClaimedWarning(std::string_view app) {
  return Cat({"Full access lets ", app, " run any command and read, change or delete any file you can reach."});
}

std::string fullAccessQuestion(std::string_view app, std::string_view command, std::string_view fileAction) {
  std::string detail;
  if (!fileAction.empty()) {
    detail = fileAction;
  } else if (!command.empty()) {
    detail = Cat({"It's trying to run: ", command});
  }
  std::string out = Cat({"Allow ", app, " to run commands and change files on this computer?"});
  if (!detail.empty()) out += Cat({" ", detail});
  return out;
}

std::string fullAccessFileAction(std::string_view operation, std::string_view path) {
  std::string_view lead = "It's trying to use: ";
  if (operation == "read") lead = "It's trying to read: ";
  else if (operation == "write") lead = "It's trying to write: ";
  else if (operation == "list") lead = "It's trying to list: ";
  else if (operation == "stat") lead = "It's trying to look at: ";
  else if (operation == "mkdir") lead = "It's trying to make a folder: ";
  else if (operation == "remove") lead = "It's trying to move to the Trash: ";
  return Cat({lead, path});
}

std::string unpinnedMineLead(std::string_view app, bool canFix) {
  return Cat({app, " can't have full access yet because this HTML file loads outside scripts without a fixed hash.",
              canFix ? " Fernwick can update your file now and keep the previous version in history."
                     : " Update the scripts marked below in your file, then try again."});
}

std::string unpinnedOtherLead(std::string_view app) {
  return Cat({app, " can't have full access because this HTML file loads outside scripts without a fixed hash. Ask "
                   "the author to pin each script with a hash or copy it into the file."});
}

std::string_view scriptFixStatus(std::string_view action, std::string_view why) {
  if (action == "pin") return "Will be pinned with its hash";
  if (action == "copy") return "Will be copied into the file";
  if (action == "cannot") {
    if (why == "http") return "Can't fix here: address isn't https";
    if (why == "deferred") {
      return "Can't fix here: loads with async, defer or module from a site that blocks hash checks";
    }
    if (why == "unreadable") return "Can't fix here: couldn't download or read this script";
    if (why == "too-large") return "Can't fix here: larger than 5 MB";
    if (why == "markup") return "Can't fix here: not a plain script tag";
    if (why == "too-many") return "Can't fix here: more than 20 unpinned scripts";
    if (why == "not-yours") return "Can't fix here: not your file";
  }
  return "Can't fix this script automatically";
}

std::string codeChangeTitle(std::string_view app) {
  return Cat({"The code in ", app, " changed since you last allowed it. Keep its access?"});
}

std::string codeChangeCovers(const std::vector<std::string>& powers) {
  return PowerList("This answer covers: ", powers);
}

std::string codeChangeAdded(const std::vector<std::string>& powers) {
  return PowerList("It now also asks for: ", powers);
}

std::string codeChangeRemoved(const std::vector<std::string>& powers) {
  return PowerList("It no longer asks for: ", powers);
}

std::string codeChangeCounts(int64_t scripts, int64_t handlers, int64_t other) {
  std::vector<std::string> parts;
  if (scripts >= 1) parts.push_back(Counted(scripts, "1 script", " scripts"));
  if (handlers >= 1) parts.push_back(Counted(handlers, "1 event handler", " event handlers"));
  if (other >= 1) parts.push_back(Counted(other, "1 other code part", " other code parts"));
  switch (parts.size()) {
    case 0: return "";
    case 1: return Cat({parts[0], " changed."});
    case 2: return Cat({parts[0], " and ", parts[1], " changed."});
    default: return Cat({parts[0], ", ", parts[1], ", and ", parts[2], " changed."});
  }
}

std::string codeChangeAddresses(const std::vector<std::string>& sites) {
  return Cat({"The new code also reaches: ", Join(sites, ", ")});
}

}  // namespace fernwick::app::strings::Request
