// What drives update checks and installs under the desktop app, as the
// update coordinator sees it: the events the updater reports, the
// operations it offers, and the alerts of updating the person sees.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/update/termination_coordinator.h"

namespace fernwick::app::update {

// The updater's name in the reasons the app gives.
inline constexpr std::string_view kUpdaterName = "the Fernwick updater";

struct UpdateEvent {
  enum class Kind { startFailed, ready, aborted, installFailed, checkSkipped, found, started, checking, upToDate, checkEnded };
  Kind kind = Kind::started;
  std::string text;  // the reason or version of the first six kinds

  bool operator==(const UpdateEvent&) const = default;
};

enum class UpdateCheckResult { latest, failed };

class UpdateDriver {
 public:
  using Events = std::function<void(const UpdateEvent&)>;
  using SkipReason = std::function<std::optional<std::string>(const std::string& version)>;

  virtual ~UpdateDriver() = default;
  // Starts the updater: events and skip questions come on the loop.
  virtual void start(Events events, SkipReason skipReason) = 0;
  // Installs the prepared update now and restarts.
  virtual void installNow() = 0;
  // Starts a check in the background.
  virtual void checkNow() = 0;
  virtual bool automatic() const = 0;
  virtual void setAutomatic(bool on) = 0;
  // The quit under way goes ahead without installing the prepared update
  // (the core did not prepare for it); it stays prepared for a later quit.
  virtual void holdInstallAtThisQuit() = 0;
};

class UpdatePresenter : public QuitPresenter {
 public:
  // True when the person chose to restart anyway.
  virtual void askAboutRunningWork(std::function<void(bool)> done) = 0;
  virtual void updateNotStarted() = 0;
  virtual void restartFailed() = 0;
  virtual void checkEnded(UpdateCheckResult result) = 0;
};

}  // namespace fernwick::app::update
