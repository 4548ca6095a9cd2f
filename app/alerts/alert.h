// An alert of the desktop app as a value: what it says, its buttons in
// order with the key each answers (Return, Escape or none) and whether it
// is destructive, and how long it stays when nobody answers. AlertWindows
// shows one application-modal at a time and answers the index of the
// button pressed, or kAlertClosed when the alert closed without one (its
// time ran out, the app ends).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fernwick::app::alerts {

enum class AlertKey { none, returnKey, escape };

struct AlertButton {
  std::string title;
  AlertKey key = AlertKey::none;
  bool destructive = false;
  bool operator==(const AlertButton&) const = default;
};

struct Alert {
  std::string operation;  // "askAboutUnsaved", "portTaken", ...: who asks
  std::string title;
  std::string message;
  std::vector<AlertButton> buttons;
  std::optional<double> closesAfter;  // seconds, for an alert that closes itself
  bool operator==(const Alert&) const = default;
};

inline constexpr int kAlertClosed = -1;

class AlertWindows {
 public:
  virtual ~AlertWindows() = default;
  // Shows alert in front of every other window of this computer's desktop
  // and calls answered once, on the run loop's thread.
  virtual void show(const Alert& alert, std::function<void(int)> answered) = 0;
};

// The alerts of the app, one for each question or notice (texts of the
// text table; "OK" and the like are the desktop's own words).
namespace AlertOf {
Alert unsaved(const std::vector<std::string>& names);
Alert runningWork();
Alert updateNotStarted();
Alert restartFailed();
Alert checkFailed();
// currentVersion: the version the core runs, shown in its short form.
Alert checkLatest(const std::string& currentVersion);
Alert portTaken(int64_t port);
// text: the core's refusal, the fallback sentence when empty.
Alert cantOpen(const std::string& name, const std::string& text);
Alert cantInstall(const std::string& name, const std::string& text);
Alert finishingUp(int64_t files);
// A copy of the app shows it when an older copy that runs its core itself
// would not quit.
Alert legacyStillRunning();
}  // namespace AlertOf

// The alert as one line of JSON (operation, title, message, buttons with
// their keys and destructive marks), for a trace that something outside
// follows.
std::string AlertTraceLine(const Alert& alert);

}  // namespace fernwick::app::alerts
