#include "app/controls/request_texts.h"

#include "app/controls/page_text.h"
#include "app/strings/strings.h"
#include "lib/base/dirs.h"

namespace fernwick::app::controls::RequestControls {

std::string LastPathComponent(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return path.empty() ? "" : "/";
  const size_t slash = path.rfind('/', end - 1);
  return std::string(slash == std::string_view::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1));
}

bool offersFixScripts(const ProgramRequest& request) {
  for (const std::string& a : request.answers)
    if (a == "fix-scripts") return true;
  return false;
}

std::string documentName(const ProgramRequest& request) {
  const std::string& d = request.document;
  return cleanText(d.find('/') == std::string::npos ? d : LastPathComponent(d));
}

std::string fileName(const ProgramRequest& request) {
  const std::string last = LastPathComponent(request.path);
  return cleanText(last.empty() ? request.program : last);
}

std::string callerName(const ProgramRequest& request) {
  std::string name = documentName(request);
  return name.empty() ? fileName(request) : name;
}

std::string appName(const ProgramRequest& request) {
  std::string name = cleanText(request.detail);
  if (name.empty()) name = documentName(request);
  return name.empty() ? std::string(strings::Apps::unnamedApp) : name;
}

std::string teamNote(const ProgramRequest& request) {
  return std::string(request.detail == "team" ? strings::Request::teamCodeChanged
                                              : strings::Request::teamAsksEachTime);
}

std::string AbbreviateHome(std::string_view path, std::string_view home) {
  while (home.size() > 1 && home.ends_with('/')) home.remove_suffix(1);
  if (!home.empty() && home != "/" && path.starts_with(home) &&
      (path.size() == home.size() || path[home.size()] == '/')) {
    return "~" + std::string(path.substr(home.size()));
  }
  return std::string(path);
}

std::string HomeFolder() {
  auto home = base::HomeDir();
  return home ? *home : std::string();
}

std::string unknownFolder(const ProgramRequest& request, std::string_view home) {
  if (request.path.empty()) return cleanText(request.folder);
  return cleanText(AbbreviateHome(request.path, home));
}

std::string unknownFolder(const ProgramRequest& request) { return unknownFolder(request, HomeFolder()); }

std::string unknownReason(const ProgramRequest& request) {
  // The core marks a file from the internet "downloaded"; "download" is
  // taken the same way.
  if (request.detail == "downloaded" || request.detail == "download") {
    return std::string(strings::Request::unknownDownloaded);
  }
  if (request.detail == "broken-signature") return std::string(strings::Request::unknownBrokenSignature);
  return std::string(strings::Request::unknownUnrecorded);
}

std::string fullAccessTitle(const ProgramRequest& request) {
  const std::string app = appName(request);
  const std::string action = cleanText(request.action.value_or(""));
  const std::string target = cleanText(request.target.value_or(""));
  if (!target.empty()) {
    return strings::Request::fullAccessQuestion(app, "", strings::Request::fullAccessFileAction(action, target));
  }
  return strings::Request::fullAccessQuestion(app, action, "");
}

std::string fullAccessWarning(const ProgramRequest& request) {
  const std::string app = appName(request);
  if (request.owner == "yours" || request.origin == "mine") {
    return strings::Request::fullAccessClaimedWarning(app);
  }
  return app +
         " wasn't made on this computer. Full access lets it run any command and read, change or delete any file "
         "you can reach.";
}

std::string unpinnedTitle(const ProgramRequest& request) {
  const std::string app = appName(request);
  if (request.origin == "mine") return strings::Request::unpinnedMineLead(app, offersFixScripts(request));
  return strings::Request::unpinnedOtherLead(app);
}

std::string serviceCallerBody(const ProgramRequest& request) {
  return strings::Request::serviceCallerBody(callerName(request), cleanText(request.serviceName.value_or("")),
                                             cleanText(request.serviceSummary.value_or("")));
}

}  // namespace fernwick::app::controls::RequestControls
