// The host of HTML file apps. The core makes one only under the desktop app.
// This is its least form: it holds no installed apps yet, only its notice to
// the shells (such as "new-app-no-engine") and the one New App run that may
// be going on. Every member takes the host's mutex, briefly.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/base/context.h"

namespace fernwick::appshost {

// One New App run.
struct NewAppRun {
  std::chrono::system_clock::time_point started;
  std::string sentence;  // the person's description, trimmed
  std::string dir;       // the folder the file goes into, links resolved
  base::Context ctx;     // ends when stopped or timed out
  bool stopped = false;  // the person stopped it (under the host's mutex)
};

// What the shells see of a run.
struct NewAppFact {
  std::string sentence;
  std::chrono::system_clock::time_point started;
};

class Host {
 public:
  std::string Notice() const;
  // Sets the notice; empty clears it.
  void SetNotice(std::string notice);
  // Clears the notice when it is this one.
  void ClearNotice(const std::string& notice);

  // Holds run as the current one; false (nothing held) while another runs.
  bool BeginNewApp(std::shared_ptr<NewAppRun> run);
  // Marks the current run stopped; its context, to be ended outside the
  // mutex (none without a run).
  std::optional<base::Context> StopNewApp();
  // Lets run go when it is still the current one; whether it was stopped.
  bool FinishNewApp(const std::shared_ptr<NewAppRun>& run);
  std::optional<NewAppFact> NewApp() const;

 private:
  mutable std::mutex mu_;
  std::string notice_;
  std::shared_ptr<NewAppRun> new_app_;
};

}  // namespace fernwick::appshost
