#include "core/apps/bridge/errors.h"

#include <array>
#include <utility>

#include "lib/base/encoding.h"

namespace fernwick::appbridge {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kMessages{{
    {kBusy,
     "Too many calls are running at once or another Ask AI request is still in flight, so wait for the current "
     "call to finish before starting another."},
    {kNever,
     "This permission is turned off for this HTML file app, and can only be turned back on in Fernwick Settings."},
    {kInvalid,
     "The call's arguments or handle are invalid, so check the parameter types, lengths, and handle ID passed to "
     "WispJS."},
    {kNoRoot,
     "This files call named a folder the app was not given, or one removed in Fernwick Settings. Ask for it again "
     "with chooseFolder."},
    {kRevoked,
     "Access to this permission or folder was removed in Fernwick Settings, so ask the person to choose or allow "
     "it again."},
    {kStopped,
     "The call was stopped by the page, by Stop in Fernwick, or by a page reload, so start a new call if the "
     "result is still needed."},
    {kIOError,
     "Reading or writing the file or folder failed, so check that it still exists and is writable before trying "
     "again."},
    {kBadJSON,
     "The AI reply was not valid JSON, so ask the model to return only raw JSON or call ask without the json "
     "option."},
    {kDismissed,
     "The person chose Not Now. Requests the page makes by itself are refused for one minute without asking, "
     "while a request started by a click or key press asks again."},
    {kHostGone,
     "The app window lost its connection to Fernwick, so make sure Fernwick is running and reopen the app if "
     "needed."},
    {kNoEngine,
     "Ask AI needs Claude Code, Codex, or Gemini set up in Fernwick Settings under AI Editing before this app can "
     "ask questions."},
    {kTooLarge,
     "The request, a file, or the AI reply was longer than the AI model accepts or past Fernwick's 4 MiB limit, "
     "so send less text or ask for a shorter reply."},
    {kUnknownOp, "The service does not provide that op, so call the name its declaration lists."},
    {kUnavailable,
     "This feature is not available in this version of Fernwick or on this platform, so check whether wisp.use "
     "returned it or fall back cleanly."},
    {kCodeChanged,
     "The HTML file's code changed since permissions were granted, so wait for the app window to reload and try "
     "again."},
    {kHostStopped, "Fernwick stopped before the service answered. Try again once Fernwick is running."},
    {kInvalidArgs, "The op's arguments do not match the shape the service declares for it."},
    {kNotDeclared,
     "This permission is not listed in the HTML file's app declaration, so add it there before calling this "
     "feature."},
    {kRateLimited,
     "This HTML file app reached 60 Ask AI requests in an hour and the person did not allow more today, so wait "
     "before sending another request."},
    {kCallerDenied,
     "The person did not allow this HTML file to use that background service, or dismissed the question a moment "
     "ago, so the call was refused."},
    {kSharedFolder,
     "This HTML file is in a folder other people or programs can change (such as a sync service, git remote or "
     "shared folder), so Fernwick refuses background services and page commands for it there."},
    {kServiceFailed, "The background service failed while answering. Check its log in Fernwick Settings."},
    {kUnpinnedScript,
     "This HTML file loads an outside script without an integrity hash, so choose Pin These Scripts in Fernwick "
     "on your own file, or add integrity and crossorigin attributes to the script in error.url or copy it into "
     "the file."},
    {kCallerUntrusted,
     "Only HTML files the person made or claimed as theirs can use background services or run commands from a "
     "browser tab, and this HTML file came from somewhere else."},
    {kFolderDownloads,
     "HTML files in the Downloads folder cannot use this. Move the HTML file to one of your own folders."},
    {kPermissionDenied,
     "This call came from outside the main app window or used a restricted path, so run it in the top page on a "
     "file or folder the person picked."},
    {kServiceNotInstalled,
     "No installed background service provides that name, so install one from its HTML file or check the name in "
     "the declaration."},
}};

}  // namespace

std::string_view ErrorMessage(std::string_view code) {
  for (const auto& [c, text] : kMessages) {
    if (c == code) return text;
  }
  return {};
}

std::string NewHandleID() { return base::RandomHex(16); }

}  // namespace fernwick::appbridge
