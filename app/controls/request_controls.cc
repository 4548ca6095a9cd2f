#include "app/controls/request_controls.h"

#include <algorithm>
#include <functional>

#include "app/controls/page_text.h"
#include "app/controls/request_texts.h"
#include "app/controls/unicode_text.h"
#include "app/strings/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::app::controls {

size_t RequestIdentity::Hash::operator()(const RequestIdentity& r) const {
  const size_t a = std::hash<std::string>()(r.id);
  const size_t b = std::hash<int64_t>()(r.revision);
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

namespace RequestControls {
namespace {

using Kind = ProgramRequest::Kind;
namespace A = RequestAnswer;

bool Contains(const std::vector<std::string>& list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

bool IsMainFolder(std::string_view path) {
  for (std::string_view f : strings::Request::mainFolders)
    if (path == f) return true;
  return false;
}

std::vector<std::string> Keys(std::initializer_list<std::string_view> keys) {
  return std::vector<std::string>(keys.begin(), keys.end());
}

std::vector<std::string> SampleAnswers(const ProgramRequest& r) {
  switch (r.kind) {
    case Kind::found: return Keys({A::deny, A::allowDocument, A::allowAllTrusted, A::chooseFile});
    case Kind::noFile: return Keys({A::deny, A::chooseFile});
    case Kind::teamDocument: return Keys({A::deny, A::allowDocument, A::chooseFile});
    case Kind::riskyFile: return Keys({A::deny, A::chooseFile, A::allowAnyway});
    case Kind::folderRead: {
      std::vector<std::string> out = Keys({A::deny, A::allowOnce});
      if (!IsMainFolder(r.path)) out.emplace_back(A::trustFolder);
      return out;
    }
    case Kind::folderReadAgain: return Keys({A::deny, A::trustFolder});
    case Kind::builtinProgram: return Keys({A::deny, A::allowDocument});
    case Kind::unknownDocument: return Keys({A::denyDocument, A::allowDocument, A::claimDocument});
    case Kind::claimDocument: return Keys({A::deny, A::allow});
    case Kind::aiTools: return Keys({A::deny, A::chooseFolder});
    case Kind::installApp: {
      std::vector<std::string> out = Keys({A::deny, A::install});
      if (r.owner == "elsewhere" || r.origin == "unknown") out.emplace_back(A::installMine);
      return out;
    }
    case Kind::appPower: return Keys({A::deny, A::never, A::allow, A::allowFollow});
    case Kind::appCodeChange: return Keys({A::deny, A::allow, A::allowFollow});
    case Kind::appFullAccess: return Keys({A::deny, A::never, A::allow, A::allowFollow});
    case Kind::appUnpinned: return Keys({A::deny, A::fixScripts});
    case Kind::serviceCaller: return Keys({A::deny, A::never, A::allowFile, A::allowFolder});
  }
  return {};
}

// The title of the button of key on request: the first rule that matches.
std::string Title(std::string_view key, const ProgramRequest& r) {
  const bool service = r.service.value_or(false);
  if (isServiceInstallClaim(r)) {
    if (key == A::deny) return "Don't Trust";
    if (key == A::installMine) return "This File Is Mine";
  }
  if (r.kind == Kind::installApp && service) {
    if (key == A::deny) return "Cancel";
    if (key == A::install) return "Install Service";
  }
  switch (r.kind) {
    case Kind::claimDocument:
      if (key == A::deny) return "Not Now";
      if (key == A::allow) return "This File Is Mine";
      break;
    case Kind::appFullAccess:
      if (key == A::deny) return r.typed.value_or(false) ? "Keep Limited" : "Not Now";
      if (key == A::never) {
        if (service) return "Never for This Service";
        return r.program.starts_with("page-") ? "Never for This Page" : "Never for This App";
      }
      if (key == A::allow) return "Allow Full Access";
      break;
    case Kind::appUnpinned:
      if (key == A::deny) return offersFixScripts(r) ? "Not Now" : "OK";
      if (key == A::fixScripts) return fixAction(r) == "copy" ? "Copy Into File" : "Pin These Scripts";
      break;
    case Kind::serviceCaller:
      if (key == A::deny) return "Don't Allow";
      if (key == A::never) return "Never";
      if (key == A::allowFile) return "Allow This HTML File";
      if (key == A::allowFolder) return "Allow for Folder " + cleanText(r.folder);
      break;
    case Kind::appPower:
    case Kind::appCodeChange:
      if (key == A::deny) return "Not Now";
      if (key == A::never && r.kind == Kind::appPower) return "Never for This App";
      if (key == A::allow) {
        return r.kind == Kind::appPower && r.power == "ai-hourly" ? "Keep Asking Today" : "Allow";
      }
      return std::string(key);
    default: break;
  }
  if (key == A::deny) return r.kind == Kind::installApp ? "Cancel" : "Don't allow";
  if (key == A::denyDocument) return "Don't allow";
  if (key == A::allowOnce) return "Allow once";
  if (key == A::trustFolder) {
    return r.kind == Kind::folderReadAgain ? "Trust " + cleanText(r.folder) : "Trust this folder";
  }
  if (key == A::allowDocument) {
    if (r.kind == Kind::teamDocument || r.kind == Kind::builtinProgram || r.kind == Kind::unknownDocument) {
      return "Allow for this HTML file";
    }
    if (r.kind == Kind::found) return "Allow " + fileName(r);
    return "Allow";
  }
  if (key == A::allowAllTrusted) return "All HTML files in my trusted folders";
  if (key == A::chooseFile) return r.kind == Kind::noFile ? "Choose a file\u2026" : "Choose another";
  if (key == A::chooseFolder) return "Choose a folder\u2026";
  if (key == A::allowAnyway) return "Allow anyway";
  if (key == A::trustDocument) return "Trust it like a file I made";
  if (key == A::claimDocument) return "This File Is Mine";
  if (key == A::install) return "Install";
  if (key == A::installMine) return "I made this";
  return std::string(key);
}

}  // namespace

std::vector<std::string> answers(const ProgramRequest& request, bool isSample) {
  return isSample ? SampleAnswers(request) : request.answers;
}

bool offers(std::string_view answer, const ProgramRequest& request, bool isSample) {
  if (!isSample) return Contains(request.answers, answer);
  return Contains(SampleAnswers(request), answer);
}

std::optional<RequestChoice> choice(std::string_view answer, const ProgramRequest& request, bool isSample) {
  if (!offers(answer, request, isSample)) return std::nullopt;
  return RequestChoice{std::string(answer), Title(answer, request),
                       request.kind == Kind::found ? RequestChoice::Look::large : RequestChoice::Look::plain};
}

std::vector<std::string> options(const ProgramRequest& request, bool isSample) {
  std::vector<std::string> out;
  for (std::string_view key : {A::allowDocument, A::allowAllTrusted})
    if (offers(key, request, isSample)) out.emplace_back(key);
  return out;
}

std::string optionTitle(std::string_view option, const ProgramRequest& request) {
  if (option == A::allowAllTrusted) return "All HTML files in my trusted folders";
  return "Only " + documentName(request);
}

bool showsAllTrusted(const ProgramRequest& request, bool isSample) {
  return offers(A::allowAllTrusted, request, isSample);
}

bool showsFollowCheckbox(const ProgramRequest& request, bool isSample) {
  return offers(A::allowFollow, request, isSample);
}

std::string allowAnswer(bool followChecked, const ProgramRequest& request, bool isSample) {
  return std::string(followChecked && showsFollowCheckbox(request, isSample) ? A::allowFollow : A::allow);
}

bool needsPhrase(const ProgramRequest& request) { return request.typed.value_or(false); }

bool phraseOK(std::string_view typed) {
  // Trim whole scalars from both ends; a bad byte is no white space.
  size_t begin = 0;
  while (begin < typed.size()) {
    const base::DecodedRune r = base::DecodeRune(typed.substr(begin));
    if (!IsWhiteSpaceOrNewline(r.rune)) break;
    begin += r.size;
  }
  std::string_view rest = typed.substr(begin);
  // The phrase is ASCII, so the text must end in it after trailing white
  // space; decode from the phrase's end on.
  if (!rest.starts_with(kPhrase)) return false;
  std::string_view tail = rest.substr(kPhrase.size());
  while (!tail.empty()) {
    const base::DecodedRune r = base::DecodeRune(tail);
    if (!IsWhiteSpaceOrNewline(r.rune)) return false;
    tail.remove_prefix(r.size);
  }
  return true;
}

bool isKeepRunning(const ProgramRequest& request) { return request.action == "keep-running"; }

bool showsKeptTargetPower(std::string_view power) { return power.empty() || power == "files-keep"; }

bool isServiceInstall(const ProgramRequest& request) {
  return request.kind == Kind::installApp && request.service.value_or(false);
}

bool isServiceInstallClaim(const ProgramRequest& request) {
  if (!isServiceInstall(request)) return false;
  if (request.typed.value_or(false)) return true;
  return Contains(request.answers, A::installMine) && !Contains(request.answers, A::install);
}

std::vector<model::ScriptFix> fixes(const ProgramRequest& request) {
  std::vector<model::ScriptFix> out = request.fixes.value_or(std::vector<model::ScriptFix>{});
  for (model::ScriptFix& f : out) f.src = cleanText(f.src);
  return out;
}

std::string fixAction(const ProgramRequest& request) {
  if (request.fixes) {
    for (const model::ScriptFix& f : *request.fixes)
      if (f.action == "copy") return "copy";
  }
  return "pin";
}

}  // namespace RequestControls
}  // namespace fernwick::app::controls
