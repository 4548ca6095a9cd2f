#include "app/controls/running_items.h"

#include "app/coding/date.h"
#include "app/controls/ai_tool_rows.h"
#include "app/controls/page_text.h"
#include "app/strings/strings.h"

namespace fernwick::app::controls::AppsControls {
namespace {

using RequestControls::cleanText;
namespace Texts = strings::Apps;

}  // namespace

std::string runningSubtitle(const RunningItem& item, base::SysTime now) {
  const std::string time = duration(item.started, now);
  const std::string label = cleanText(item.label.value_or(""));
  const std::string& kind = item.kind;
  if (kind == "command") return Texts::runningCommandRow(label, time);
  if (kind == "menu-bar") return Texts::runningMenuBarRow(time);
  if (kind == "service") return Texts::runningServiceRow(time);
  const std::string tool = SettingsControls::aiToolTitle(cleanText(item.engine));
  if (kind == "agent-turn") return label.empty() ? Texts::runningAIRow(tool, time) : label;
  // Any other kind is an AI ask, about a folder when it has a label.
  return label.empty() ? Texts::runningAIRow(tool, time) : Texts::runningAskFolderRow(tool, label, time);
}

std::string duration(std::string_view started, base::SysTime now) {
  const std::optional<base::SysTime> start = coding::ParseDateWithoutFraction(started);
  if (!start) return {};
  // In whole seconds of each side (a start has none finer): the difference
  // of two far-apart instants would not fit the clock's own count.
  int64_t secs = base::UnixSeconds(now) - base::UnixSeconds(*start);
  if (secs < 0) secs = 0;
  if (secs < 60) return std::to_string(secs) + "s";
  if (secs >= 3600) return std::to_string(secs / 3600) + "h";
  return std::to_string(secs / 60) + "m";
}

std::string runningIcon(const RunningItem& item) {
  if (item.kind == "command") return "terminal";
  if (item.kind == "menu-bar") return "menubar.rectangle";
  if (item.kind == "service") return "gearshape.2";
  return "sparkles";
}

std::string runName(const RunningItem& item) {
  std::string name = cleanText(item.appName);
  return name.empty() ? "HTML file app" : name;
}

std::vector<RunningItem> stopNoticeRuns(const model::HostSnapshot& snapshot) {
  std::vector<RunningItem> out;
  for (const RunningItem& r : snapshot.runningNow)
    if (r.stopNotice.value_or(false)) out.push_back(r);
  return out;
}

std::string stopNoticeText(const RunningItem& item) {
  std::string run = cleanText(item.label.value_or(""));
  if (run.empty()) run = cleanText(item.kind);
  return runName(item) + " started " + run + " for the first time after an outside edit.";
}

}  // namespace fernwick::app::controls::AppsControls
