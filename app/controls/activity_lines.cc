#include "app/controls/activity_lines.h"

#include <fmt/format.h>

#include "app/coding/date.h"
#include "app/controls/ai_tool_rows.h"
#include "app/controls/app_rows.h"
#include "app/controls/page_text.h"
#include "app/controls/request_texts.h"
#include "app/hostwire/display_text.h"
#include "app/strings/strings.h"

namespace fernwick::app::controls::AppsControls {
namespace {

using RequestControls::cleanText;
namespace Texts = strings::Apps;

constexpr std::string_view kTyped = " (typed R HRINYKUJCK)";

std::string Duration(std::optional<int64_t> ms) {
  if (!ms || *ms < 1) return {};
  return fmt::format("{:.1f}s", static_cast<double>(*ms) / 1000.0);
}

// The line of an entry about a caller of a background service.
std::optional<std::string> CallerLine(std::string_view kind, const std::string& name) {
  if (kind == "grant") return "Allowed " + name + " to call this service";
  if (kind == "never") return "Chose Never for " + name;
  if (kind == "revoke") return "Removed permission for " + name;
  return std::nullopt;
}

std::string GrantLine(const AppActivity& e, const std::string& power, const std::string& kept) {
  if (power == "ai-hourly") return "Allowed asking AI more than 60 times an hour until midnight";
  if (e.follow.value_or(false)) return Texts::activityFollowGrant(power, kept);
  if (power == "full-access" && kept.empty()) {
    return e.typed.value_or(false) ? "Allowed full access" + std::string(kTyped) : "Allowed full access";
  }
  if (!kept.empty()) return Texts::activityGrant("files", kept);
  return Texts::activityGrant(power, "");
}

std::string Line(const AppActivity& e, const model::InstalledApp& app) {
  const std::string& kind = e.kind;
  const std::string power = cleanText(e.power.value_or(""));
  const std::string kept = keptName(e.root);
  const bool typed = e.typed.value_or(false);
  const bool follow = e.follow.value_or(false);

  if (kind == "install") {
    return app.windowless.value_or(false) ? "Installed as a background service" : "Installed as an HTML file app";
  }
  if (kind == "service-call") {
    return cleanText(e.root.value_or("")) + " called \u201c" + power + "\u201d";
  }
  if ((kind == "grant" || kind == "never" || kind == "revoke") && app.windowless.value_or(false) &&
      isServiceCaller(e)) {
    return *CallerLine(kind, serviceCallerName(*e.end));
  }
  if (kind == "grant") return GrantLine(e, power, kept);
  if (kind == "never") return Texts::activityNever(power);
  if (kind == "revoke") return Texts::activityRevoke(power, kept);
  if (kind == "code-change") {
    if (follow) return "Code changed without asking while this HTML file stays yours";
    return typed ? "Allowed updated code" + std::string(kTyped) : "Allowed updated code";
  }
  if (kind == "unfollow") {
    return e.end == "ask-again" ? "Chose Ask Again on Code Changes"
                                : "Asking again on code changes because this "
                                  "HTML file is no longer yours";
  }
  if (kind == "claim") return "Marked this HTML file as yours" + std::string(kTyped);
  if (kind == "command") return commandLine(e);
  if (kind == "files") {
    const std::string folder = e.root == "full-access" ? std::string("Full access") : kept;
    return Texts::activityFiles(folder, e.reads.value_or(0), e.writes.value_or(0), e.trashed.value_or(0));
  }
  if (kind == "ai") {
    // An ask's own duration is not shown in the log.
    const std::string tool = SettingsControls::aiToolTitle(cleanText(e.engine.value_or("")));
    return Texts::activityAI(tool, "", e.end.value_or(""), kept, e.files.value_or(0));
  }
  if (kind == "clipboard-read") return Texts::activityClipboardReads(e.reads.value_or(0));
  if (kind == "stop") return power == "ai" ? "Stopped an Ask AI request" : "Stopped a running task";
  return cleanText(kind);
}

}  // namespace

std::string activity(const AppActivity& entry, const model::InstalledApp& app, const hostwire::TimeZone& zone) {
  return Texts::activityTimed(Line(entry, app), clock(entry.at, zone));
}

bool activityMatches(const AppActivity& entry, const std::set<std::string>& filter) {
  if (filter.empty()) return true;
  const std::string& kind = entry.kind;
  if (kind == "command" || kind == "stop") return filter.contains("commands");
  if (kind == "files") return filter.contains("files");
  if (kind == "ai") return filter.contains("askAI");
  return true;
}

std::string commandLine(const AppActivity& entry) {
  std::string words;
  if (entry.argv) {
    for (const std::string& w : *entry.argv) {
      if (!words.empty()) words += ' ';
      words += w;
    }
  }
  const std::string command = cleanText(words);
  if (entry.phase == "start") return "Started " + command;
  return Texts::activityCommandEnd(entry.end.value_or(""), entry.exit, Duration(entry.ms), command);
}

std::string clock(std::string_view at, const hostwire::TimeZone& zone) {
  const std::optional<base::SysTime> t = coding::ParseDateWithoutFraction(at);
  if (!t) return {};
  return hostwire::TimeOfDayText(*t, zone);
}

std::string seconds(std::optional<int64_t> ms) { return Duration(ms); }

bool isServiceCaller(const AppActivity& entry) {
  return entry.power && entry.power->starts_with("service:") && entry.end && !entry.end->empty();
}

std::string serviceCallerName(std::string_view origin) {
  if (origin.starts_with("folder:")) {
    return "every HTML file in " + cleanText(RequestControls::LastPathComponent(origin.substr(7)));
  }
  if (origin.starts_with("file:")) return cleanText(RequestControls::LastPathComponent(origin.substr(5)));
  const size_t colon = origin.find(':');
  if (colon == std::string_view::npos) return {};
  return cleanText(origin.substr(colon + 1));
}

}  // namespace fernwick::app::controls::AppsControls
