// SetUpSheetModel: the sheet that brings a synced folder of the account or
// of a team onto this computer. The person picks a place (a new empty folder
// or an existing one); setUp asks the core to set the folder up there. When
// an existing folder already holds files the core asks to confirm
// ("confirm-needed" with the counts of files that would go up, come down and
// differ); the next setUp is then sent confirmed. After a set-up the
// first-download follower watches the folder until its first download ended.
//
// Runs on the loop's thread; make it with Make. Work under way keeps the
// model alive until its answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/appmodel/app_model.h"
#include "app/sheets/outcomes.h"
#include "app/loop/loop.h"

namespace fernwick::app::sheets {

class SetUpSheetModel : public std::enable_shared_from_this<SetUpSheetModel> {
 public:
  enum class Follow { running, finished, failed };

  static std::shared_ptr<SetUpSheetModel> Make(std::shared_ptr<appmodel::AppModel> model, std::string folderID,
                                               std::string path);

  appmodel::Listeners<> onChange;

  const std::string& folderID() const { return folderID_; }
  // The place as shown; "~" stands for the home folder.
  const std::string& path() const { return path_; }
  bool existing() const { return existing_; }
  // Present while the core asked to confirm: the next setUp is confirmed.
  const std::optional<hostwire::SyncCounts>& counts() const { return counts_; }
  const std::optional<std::string>& refusal() const { return refusal_; }
  bool working() const { return working_; }
  bool following() const { return following_; }

  // A new folder at path; a fresh choice clears counts and refusal.
  void chooseNew(std::string path);
  // Lets the person pick an existing folder through the model's chooser;
  // done once the pick is taken (or cancelled, changing nothing).
  void chooseExisting(std::function<void()> done);
  // Asks the core to set the folder up at the place; done(true) when it did.
  // A refusal shows its text (its code when the text is empty), except the
  // app model's own "duplicate"; working stays set while any set-up waits.
  void setUp(std::function<void(bool)> done);

  // path with a leading "~" (alone or before "/") put as home; other paths
  // unchanged. The one-argument form uses the person's home folder.
  static std::string absolute(std::string_view path, std::string_view home);
  static std::string absolute(std::string_view path);
  // The first download's state: failed once waited reaches 2 seconds while
  // the folder is missing or not on this computer; running while it is
  // missing (before that) or syncing; failed when, here and no longer
  // syncing, it carries the failure of its first download; else finished.
  static Follow follow(const std::optional<model::Folder>& folder, double waited);

 private:
  SetUpSheetModel(std::shared_ptr<appmodel::AppModel> model, std::string folderID, std::string path)
      : model_(std::move(model)), folderID_(std::move(folderID)), path_(std::move(path)) {}
  void changed() { onChange.notify(); }

  std::shared_ptr<appmodel::AppModel> model_;
  std::string folderID_;
  std::string path_;
  bool existing_ = false;
  std::optional<hostwire::SyncCounts> counts_;
  std::optional<std::string> refusal_;
  bool working_ = false;
  int running_ = 0;  // set-ups sent and not answered
  bool following_ = false;
};

// Watches a folder's first download after its set-up, every 0.25 seconds of
// the loop's clock: when it finished the sheet closes; when it failed the
// sheet closes and the person is told why, by the folder's set-up failure
// reason. Dropping the follower (or stop) ends the watch. Holds the model
// and itself weakly.
class FirstDownloadFollower : public std::enable_shared_from_this<FirstDownloadFollower> {
 public:
  static std::shared_ptr<FirstDownloadFollower> Make(std::shared_ptr<appmodel::AppModel> model,
                                                     std::string folderID);
  ~FirstDownloadFollower();

  // Starts watching now.
  void start();
  void stop();
  // The last state seen (running until it ends).
  SetUpSheetModel::Follow state() const { return state_; }

 private:
  FirstDownloadFollower(std::shared_ptr<appmodel::AppModel> model, std::string folderID)
      : model_(std::move(model)), folderID_(std::move(folderID)) {}
  void look();

  std::weak_ptr<appmodel::AppModel> model_;
  std::string folderID_;
  loop::Time started_{};
  std::optional<loop::TimerID> timer_;
  std::optional<std::reference_wrapper<loop::Loop>> loop_;
  SetUpSheetModel::Follow state_ = SetUpSheetModel::Follow::running;
  // Whether the folder was seen syncing since start: a folder here and not
  // syncing before that may be a snapshot from the middle of the set-up.
  bool sawSyncing_ = false;
};

}  // namespace fernwick::app::sheets
