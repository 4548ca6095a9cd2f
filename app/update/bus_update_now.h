// update-now over the session bus. The running desktop app owns its bundle
// id there and answers com.fernwick.UpdateNow.Request(s) -> s on
// /com/fernwick/Fernwick, to callers of its own user only; the update-now
// command finds that owner, takes the folder of its program
// (/proc/<pid>/exe), and calls it with a 5 s bound. The same object takes
// a later launch's hand-off (com.fernwick.App.Open, OpenApp), to the same
// user only.
//
// GIO is loaded at run time, so a program that never uses the bus does
// not load it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/loop/loop.h"
#include "app/update/update_now_client.h"
#include "lib/base/error.h"

namespace fernwick::app::update {

inline constexpr const char* kUpdateNowObject = "/com/fernwick/Fernwick";
inline constexpr const char* kUpdateNowInterface = "com.fernwick.UpdateNow";
// A later launch's hand-off on the same object: Open(as paths), OpenApp(s id).
inline constexpr const char* kAppInterface = "com.fernwick.App";

// What the running app does with a later launch that hands over to it, on
// its loop: the files it was given (none: the app was opened again), an
// installed app to open.
struct AppCalls {
  std::function<void(std::vector<std::string>)> open;
  std::function<void(std::string)> openApp;
};

// The command's side.
class BusUpdateNowTransport : public UpdateNowTransport {
 public:
  // "update: ..." when the session bus cannot be reached.
  static base::Result<std::unique_ptr<BusUpdateNowTransport>> Connect(std::string busName);
  ~BusUpdateNowTransport() override;
  std::optional<std::string> runningBundlePath() override;
  std::optional<std::string> send(const std::string& request, double waitSeconds) override;

 private:
  BusUpdateNowTransport() = default;
  std::string busName_;
  std::string owner_;
  void* connection_ = nullptr;  // GDBusConnection
};

// The app's side: owns busName on its own thread and answers requests for
// ownBundlePath with decide, run on loop. Stopped and joined on
// destruction.
class BusUpdateNowListener {
 public:
  using Decide = std::function<std::string(const std::string& version)>;
  // callerUid: the only user whose requests are answered; calls: the
  // hand-off's methods, answered to that user too.
  static base::Result<std::unique_ptr<BusUpdateNowListener>> Start(loop::Loop& loop, std::string busName,
                                                                    std::string ownBundlePath, Decide decide,
                                                                    uint32_t callerUid, AppCalls calls = {});
  ~BusUpdateNowListener();

  struct State;

 private:
  explicit BusUpdateNowListener(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

// The update-now command of the program running it: asks the copy of the
// app that owns busName and runs from this program's folder, prints the
// reply; the exit code of UpdateNowClient::run (2 when the bus cannot be
// reached).
int32_t RunUpdateNow(const std::vector<std::string>& args, const std::string& busName);

// A later launch's side: hands paths (absolute; none asks the running copy
// to come forward) and, when given, an installed app's id to the owner of
// busName, waiting at most waitSeconds for each answer. An error starting
// "update: " when the bus or the owner cannot be reached or refuses.
base::Status GiveToRunningCopy(const std::string& busName, const std::vector<std::string>& paths,
                               const std::optional<std::string>& appID, double waitSeconds);

// The folder of the program pid runs, or none.
std::optional<std::string> ProgramFolderOf(long pid);

}  // namespace fernwick::app::update
