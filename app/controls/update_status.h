// The Updates pane's rules: which status row it shows for the update
// coordinator's state and the running version, how long ago a past moment
// was in words, and the changelog's address. Pure functions of their
// arguments; the caller reads the coordinator and the clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwick::app::controls {

// What the pane reads of the coordinator; ages are seconds before now.
struct UpdaterState {
  std::optional<std::string> prepared;
  std::optional<std::string> downloading;
  bool checking = false;
  std::optional<double> failedAgo;
  std::optional<double> checkedAgo;
  bool started = false;
  bool translocatedOrReadOnly = false;
};

// The status row. trailing: "restart" (the primary Restart to update),
// "checkNow" (a plain Check now, enabled as buttonEnabled says), "spinner"
// (the small busy mark) or "" (nothing).
struct UpdateStatusRow {
  std::string state;  // "ready", "downloading", "checking", "failed", "off", "latest"
  std::string title, subtitle;
  std::string tint, symbol;
  std::string trailing;
  bool buttonEnabled = false;
  bool operator==(const UpdateStatusRow&) const = default;
};

namespace UpdateStatus {

// The first rule that holds: ready, downloading, checking, failed (each
// only with a coordinator), off (not the sample, and no coordinator or one
// that has not started), else latest. current is the running version.
UpdateStatusRow row(const std::optional<UpdaterState>& updater, bool isSample, std::string_view current);
// The note under the card shows exactly when the ready row does.
bool showsRestartNote(const std::optional<UpdaterState>& updater);
// "just now" under 60 seconds; else the largest whole unit in the past:
// "1 minute ago", "3 hours ago", "2 days ago", "1 week ago", "5 months ago",
// "2 years ago".
std::string relativeTime(double secondsAgo);

}  // namespace UpdateStatus

}  // namespace fernwick::app::controls
