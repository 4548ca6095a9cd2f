#include "app/controls/app_rows.h"

#include "app/controls/action_types.h"
#include "app/controls/page_text.h"
#include "app/controls/request_texts.h"

namespace fernwick::app::controls::AppsControls {
namespace {

using RequestControls::cleanText;

bool Present(const std::optional<std::string>& word) { return word && !word->empty(); }

}  // namespace

std::string ParentPath(std::string_view path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string appName(const InstalledApp& app) {
  std::string name = cleanText(app.name);
  if (name.empty()) name = cleanText(RequestControls::LastPathComponent(app.path));
  return name.empty() ? "HTML file app" : name;
}

std::string subtitle(const InstalledApp& app, std::string_view home) {
  std::string path = cleanText(RequestControls::AbbreviateHome(app.path, home));
  const std::optional<std::string> label = ownerLabel(app.owner, app.origin);
  return label ? *label + " \u00b7 " + path : path;
}

std::string subtitle(const InstalledApp& app) { return subtitle(app, RequestControls::HomeFolder()); }

std::optional<std::string> ownerLabel(const std::optional<std::string>& owner,
                                      const std::optional<std::string>& origin) {
  if (!Present(owner)) return originLabel(origin);
  if (*owner == "yours") return "Yours";
  if (*owner == "elsewhere") return "From elsewhere";
  if (std::optional<std::string> label = originLabel(owner)) return label;
  return cleanText(*owner);
}

std::optional<std::string> originLabel(const std::optional<std::string>& origin) {
  if (!origin) return std::nullopt;
  if (*origin == "mine") return "Made on this computer";
  if (*origin == "ecosystem" || *origin == "verified") return "Signed by Fernwick";
  if (*origin == "team") return "From a shared folder";
  if (*origin == "unknown") return "From outside this computer";
  return std::nullopt;
}

bool isFromElsewhere(const InstalledApp& app) {
  if (Present(app.owner)) return *app.owner == "elsewhere";
  return !app.origin.empty() && app.origin != "mine";
}

std::string askAISub(const InstalledApp& app) {
  if (app.windowless.value_or(false)) {
    return "When on, this service can send questions to your AI Editing engine "
           "without asking.";
  }
  if (isFromElsewhere(app)) {
    return "When on, this app asks once before sending questions to your AI "
           "Editing engine. When off, it never can.";
  }
  return "When on, this HTML file app can send questions to your AI Editing "
         "engine without asking.";
}

std::vector<model::AllowedPower> allowedRows(const InstalledApp& app) {
  if (!app.allowed) return {};
  if (isFromElsewhere(app)) return *app.allowed;
  std::vector<model::AllowedPower> out;
  for (const model::AllowedPower& p : *app.allowed)
    if (p.power != "ai") out.push_back(p);
  return out;
}

std::optional<AppCodeStateRow> codeStateRow(const InstalledApp& app) {
  if (!Present(app.codeState)) return std::nullopt;
  if (*app.codeState == "pending") {
    return AppCodeStateRow{"Code", "Waiting for approval",
                           "Full access and kept folders wait until you review the updated code.", true};
  }
  if (*app.codeState == "accepted") return AppCodeStateRow{"Code", "Accepted", std::nullopt, false};
  return AppCodeStateRow{"Code", cleanText(*app.codeState), std::nullopt, false};
}

std::optional<TitledValue> clipboardReadsRow(const InstalledApp& app) {
  const int64_t n = app.clipboardReads.value_or(0);
  if (n < 1) return std::nullopt;
  return TitledValue{"Clipboard reads", n == 1 ? "1 background read" : std::to_string(n) + " background reads"};
}

bool showsClaim(const InstalledApp& app, const model::HostSnapshot& snapshot) {
  return app.claimable.value_or(false) && !app.missing && isFromElsewhere(app) &&
         snapshot.hostCan(HostActionType::appClaimFile);
}

std::string keptName(const std::optional<std::string>& root) {
  if (!Present(root)) return {};
  return cleanText(RequestControls::LastPathComponent(*root));
}

std::optional<SharedOffQuestion> sharedOffQuestion(const InstalledApp& app, bool on) {
  if (!app.shared) return std::nullopt;
  // The folder is written into the question's text: cleaned like any path
  // the core supplies.
  return FolderControls::questionBeforeShared(on, cleanText(ParentPath(app.path)), app.shared->service);
}

std::optional<SharedOffQuestion> dangerQuestion(bool on) {
  if (!on) return std::nullopt;
  return SharedOffQuestion{"Treat every HTML file app from somewhere else as your own?",
                           "A downloaded app could quietly read what you copy (passwords, bank "
                           "details, messages), use your AI account, "
                           "change its own code without asking, reach any web address, and after "
                           "one click on Full access run programs "
                           "that read, change, delete or send away any file. A page still reaches "
                           "only its own file unless you added its "
                           "folder, Full access still asks once per app, and turning this off puts "
                           "every check back.",
                           "Turn On"};
}

std::string pageSubtitle(const model::PageGrant& grant) {
  const std::string_view lead =
      grant.answer == "never" ? "Never asks to run commands" : "Can run commands on this computer";
  return std::string(lead) + " \u00b7 " + cleanText(grant.path);
}

bool canRevokePage(const model::HostSnapshot& snapshot) {
  const auto it = snapshot.host.can.find(std::string(HostActionType::pageRevoke));
  return it != snapshot.host.can.end() && it->second;
}

std::string serviceStatusLabel(const std::optional<std::string>& status) {
  if (status == "running" || status == "starting") return "Running";
  if (status == "restarting") return "Restarting\u2026";
  if (status == "failed") return "Stopped (error)";
  return "Idle";
}

std::string serviceCallerSubtitle(const model::ServiceGrant& grant, std::string_view home) {
  if (grant.answer == "never") return "Never asks to use this service";
  const std::string_view origin = grant.callerOrigin;
  if (origin.starts_with("folder:")) {
    return "Every HTML file in " + cleanText(RequestControls::AbbreviateHome(origin.substr(7), home));
  }
  const std::string label = cleanText(grant.callerLabel);
  return (origin.starts_with("app:") ? "Installed app \u00b7 " : "HTML file \u00b7 ") + label;
}

std::string serviceCallerSubtitle(const model::ServiceGrant& grant) {
  return serviceCallerSubtitle(grant, RequestControls::HomeFolder());
}

bool canRemoveServiceGrant(const model::HostSnapshot& snapshot) {
  return snapshot.hostCan(HostActionType::serviceGrantRemove);
}

}  // namespace fernwick::app::controls::AppsControls
