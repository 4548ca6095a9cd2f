// UpdateCoordinator: what the screens read of and ask of the object that
// drives update checks and installs (the app entry makes it; the app model
// only holds it for the screens and bumps updaterRev when it changes).
#pragma once

#include <optional>
#include <string>

#include "app/loop/loop.h"

namespace fernwick::app::appmodel {

class UpdateCoordinator {
 public:
  virtual ~UpdateCoordinator() = default;
  // An update check runs.
  virtual bool checking() const = 0;
  // The version of a downloaded update ready to install.
  virtual std::optional<std::string> prepared() const = 0;
  // The version being downloaded.
  virtual std::optional<std::string> downloading() const = 0;
  // The update driver runs: updating is allowed for this copy.
  virtual bool started() const = 0;
  // When the last check ended, and when the last one failed, on the loop's
  // clock.
  virtual std::optional<loop::Time> checkedAt() const = 0;
  virtual std::optional<loop::Time> failedAt() const = 0;
  // This copy may not update as it runs translocated or from a folder it
  // cannot write.
  virtual bool isTranslocatedOrReadOnly() const = 0;
  // The person asked to check now.
  virtual void checkNow() = 0;
  // Installs the prepared update and relaunches; nothing without one.
  virtual void restartToUpdate() = 0;
  // The driver follows the person's automatic-updates choice.
  virtual void setAutomatic(bool on) = 0;
};

}  // namespace fernwick::app::appmodel
