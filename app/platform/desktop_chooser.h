// The folder and file chooser of the desktop app: the desktop portal's file
// chooser where the portal answers (portal_chooser.h), else zenity's file
// selection, run with a fixed argument list (never through a shell); on a
// thread of its own, each answer posted to the app's loop. A folder pick
// uses --directory, a save --save with the suggested name preset and the
// recovery's title (zenity offers no accept label for it); file picks filter by the lists below,
// in any letter case. Like the filters of other desktops, zenity's do not
// bind: a pick whose extension, lower-cased, is not listed asks again. No
// portal and no zenity (or no display) gives none, with a line on standard
// error.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/appmodel/folder_chooser.h"
#include "app/loop/loop.h"
#include "app/platform/chooser_lists.h"
#include "app/platform/worker.h"
#include "lib/base/process.h"

namespace fernwick::app::platform {

inline constexpr std::string_view kNoChooserLine = "Fernwick: no file chooser here (no desktop portal, no zenity)";

// zenity's arguments for a pick: extensions the filter shows (file picks),
// suggestedName (the save).
std::vector<std::string> ZenityArguments(ChooserPick pick, const std::vector<std::string>& extensions,
                                         const std::string& suggestedName);
class DesktopChooser : public appmodel::FolderChooser {
 public:
  // zenity: the program to run; portal: whether the desktop portal is
  // asked first. The loop must outlive the chooser.
  explicit DesktopChooser(loop::Loop& loop, bool portal = true, std::string zenity = "zenity");
  ~DesktopChooser() override;

  std::optional<std::string> first(const model::HostSnapshot&) override { return std::nullopt; }
  void choose(const std::optional<std::string>& after, const model::HostSnapshot& snapshot,
              appmodel::PathDone done) override;
  void chooseToTrust(const std::optional<std::string>& after, const model::HostSnapshot& snapshot,
                     appmodel::PathDone done) override;
  void chooseFile(appmodel::PathDone done) override;
  void chooseFileToInstall(appmodel::PathDone done) override;
  void chooseProgram(appmodel::PathDone done) override;
  void chooseDestination(const std::string& suggestedName, appmodel::PathDone done) override;

 private:
  // Runs the pick on the worker, again while the answer's extension is not
  // in exact (when given); done on the loop.
  void pick(ChooserPick kind, std::vector<std::string> extensions, std::optional<std::vector<std::string>> exact,
            std::string suggestedName, appmodel::PathDone done);

  struct Answer {
    bool ran = false;  // zenity could be run
    std::optional<std::string> path;
  };
  // One zenity to its end, on the worker.
  Answer run(const std::vector<std::string>& args);
  // The portal's answer, or zenity's where no portal answers.
  Answer portal(ChooserPick kind, const std::vector<std::string>& extensions, const std::string& suggestedName);

  loop::Loop& loop_;
  const std::string zenity_;
  std::mutex mu_;
  base::Process* running_ = nullptr;  // the zenity up now, under mu_
  std::atomic<bool> stopping_{false};
  bool useZenity_;  // on the worker only
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  Worker worker_{4};  // declared last: joined before the rest goes
};

}  // namespace fernwick::app::platform
