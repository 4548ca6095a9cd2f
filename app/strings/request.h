// Texts of the permission request window that need their arguments: the
// questions, leads and notes for every kind of request a page, an app, a
// program or a background service makes, and the lines the request, app and
// program view models build. Its static texts (strings::Request::allow, ...)
// are in the generated table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Request {

// The person's main folders, in order: the home folder, Desktop, Documents
// and Downloads.
inline constexpr std::array<std::string_view, 4> mainFolders = {"~", "~/Desktop", "~/Documents", "~/Downloads"};

// Program requests.
// "Let <page> run a program?"
std::string title(std::string_view page);
// "Let <document> run “<program>”?"
std::string runNamed(std::string_view document, std::string_view program);
// "Let <document> use <program>?"
std::string builtinTitle(std::string_view document, std::string_view program);
std::string builtinLead(std::string_view program, std::string_view folder);
// "Allow <page>?"
std::string unknownTitle(std::string_view page);
std::string unknownProgram(std::string_view program);
// "The HTML file calls it “<name>”."
std::string callsIt(std::string_view name);
// The sentence for a warning code of a check; none for an empty code, the
// code itself for one not known here. A file from the internet is marked
// "downloaded" by the core; the shorter "download" reads the same.
std::optional<std::string> detailText(std::string_view code);
// path, then " · " and detailText(detail) when that gives a text.
std::string folderLine(std::string_view path, std::string_view detail);
// "Only <text>"
std::string only(std::string_view text);
// "<n> of <total>"
std::string counter(int64_t n, int64_t total);

// Folders, AI tools and team files.
std::string readFolder(std::string_view page);
std::string readNote(std::string_view folder);
std::string trustOwnFolder(std::string_view page);
std::string trustNamed(std::string_view folder);
std::string allowFile(std::string_view file);
// The folder question for AI tools; level "change" asks to read and change.
std::string aiToolsTitle(std::string_view page, std::string_view level);
// aiToolsChangeLead for level "change", else aiToolsLead. (A static text
// holds the key aiToolsLead, so the function carries "For".)
std::string_view aiToolsLeadFor(std::string_view level);
std::string programFolderTitle(std::string_view program, std::string_view document, std::string_view level);
// programFolderChangeLead for level "change", else programFolderLead.
std::string_view programFolderLeadFor(std::string_view level);
std::string useAIEditing(std::string_view document);
std::string aiEditTeamLead(std::string_view teamFolder);
std::string fromTeam(std::string_view teamFolder);
std::string claimTitle(std::string_view page);

// Installing an app.
std::string installTitle(std::string_view app);
std::string installLead(std::string_view fileName);
// "It can reach only these sites: " and the sites joined with ", ".
std::string installAddresses(const std::vector<std::string>& sites);
// Empty for no site; one site and more have their own sentence.
std::string loadsCodeFrom(const std::vector<std::string>& sites);
std::string aiReadRunning(std::string_view tool);
std::string aiReadFailed(std::string_view tool);
std::string aiReadClean(std::string_view tool);
std::string aiReadFound(std::string_view tool);
// One checked finding of an AI read ("sendsData", "loadsCode", "tracks",
// "runsCommands"); none for another kind.
std::optional<std::string> aiReadFinding(std::string_view kind, std::string_view host, int64_t line);

// Background services.
std::string installServiceTitle(std::string_view app);
std::string installServiceClaimTitle(std::string_view app);
std::string installServiceBodyYours(std::string_view app, std::string_view serviceName);
std::string installServiceReplaceNote(std::string_view installedApp, std::string_view serviceName);
std::string serviceCallerTitle(std::string_view caller, std::string_view service);
// "<caller> wants to use your “<service>” background service (<summary>)."
// (the summary's own final "." dropped; no brackets without one), then
// where the choice is kept.
std::string serviceCallerBody(std::string_view caller, std::string_view service, std::string_view summary);
std::string serviceCallerAllowFolder(std::string_view folder);

// Small powers and keeping access, by power key (see Power::name).
std::string smallPowerTitle(std::string_view power, std::string_view app, std::string_view target);
// keepRunning matters for "menu-bar" only.
std::string smallPowerBody(std::string_view power, std::string_view app, std::string_view target, bool keepRunning);
std::string keepFileTitle(std::string_view app, std::string_view target);
// The same text as keepFileTitle.
std::string keepTitle(std::string_view app, std::string_view target);
std::string keepBody(std::string_view app, std::string_view target);

// Full access and unpinned scripts.
std::string fullAccessWarning(std::string_view app);
std::string fullAccessClaimedWarning(std::string_view app);
// "Allow <app> to run commands and change files on this computer?", then a
// space and the detail when there is one: the file action when it is not
// empty, else "It's trying to run: " and the command when that is not.
std::string fullAccessQuestion(std::string_view app, std::string_view command, std::string_view fileAction);
// What a file request tries to do to path ("It's trying to read: <path>"),
// by the file operation; an operation not known here is "use".
std::string fullAccessFileAction(std::string_view operation, std::string_view path);
// Why the person's own app cannot have full access yet, and what happens
// next: Fernwick fixes the file when it can, else the person does.
std::string unpinnedMineLead(std::string_view app, bool canFix);
std::string unpinnedOtherLead(std::string_view app);
// One outside script's line: what fixing does to it ("pin", "copy"), or
// why it cannot be fixed here.
std::string_view scriptFixStatus(std::string_view action, std::string_view why);

// Code changes.
std::string codeChangeTitle(std::string_view app);
// The power names of the keys, in order, after their lead; empty for none.
std::string codeChangeCovers(const std::vector<std::string>& powers);
std::string codeChangeAdded(const std::vector<std::string>& powers);
std::string codeChangeRemoved(const std::vector<std::string>& powers);
// "1 script, 2 event handlers, and 1 other code part changed."; the parts
// with a count of 1 or more only, empty for none.
std::string codeChangeCounts(int64_t scripts, int64_t handlers, int64_t other);
std::string codeChangeAddresses(const std::vector<std::string>& sites);

}  // namespace fernwick::app::strings::Request
