// FolderRelinkModel: the sheet that points a folder missing on disk at its
// new place. check asks the core whether the picked folder can stand in for
// the missing one and keeps its warnings (or its refusal); confirm sends the
// relink with the warnings' codes acknowledged. Checks are never cancelled:
// each takes the next check number and only the newest may write its
// answer, whatever order the answers come in.
//
// Runs on the loop's thread; make it with Make. Work under way keeps the
// model alive until its answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/appmodel/app_model.h"
#include "app/sheets/outcomes.h"

namespace fernwick::app::sheets {

class FolderRelinkModel : public std::enable_shared_from_this<FolderRelinkModel> {
 public:
  static std::shared_ptr<FolderRelinkModel> Make(std::shared_ptr<appmodel::AppModel> model, std::string folderID,
                                                 std::string path);

  appmodel::Listeners<> onChange;

  const std::string& folderID() const { return folderID_; }
  const std::string& path() const { return path_; }
  void setPath(std::string path);
  // The warnings of the last check that was answered.
  const std::vector<hostwire::HostWarning>& warnings() const { return warnings_; }
  const std::optional<std::string>& problem() const { return problem_; }
  bool problemIsRetryable() const { return problemIsRetryable_; }
  bool checking() const { return checking_; }
  bool saving() const { return saving_; }

  // A path, no problem or a retryable one, and nothing under way.
  bool ready() const;
  // The warnings as lines to show.
  std::vector<std::string> warningLines() const;
  // Each warning code once, in first-seen order.
  std::vector<std::string> acknowledged() const;

  // Asks the core about the relink (the warnings on screen acknowledged);
  // an empty path asks nothing and clears the last answer. done runs when
  // this check ended, applied or dropped for a newer one.
  void check(std::function<void()> done = {});
  // Sends the relink when ready; done(true) when the core did it (saving
  // stays set then).
  void confirm(std::function<void(bool)> done);

 private:
  FolderRelinkModel(std::shared_ptr<appmodel::AppModel> model, std::string folderID, std::string path)
      : model_(std::move(model)), folderID_(std::move(folderID)), path_(std::move(path)) {}
  void changed() { onChange.notify(); }

  std::shared_ptr<appmodel::AppModel> model_;
  std::string folderID_;
  std::string path_;
  std::vector<hostwire::HostWarning> warnings_;
  std::optional<std::string> problem_;
  bool problemIsRetryable_ = false;
  bool checking_ = false;
  bool saving_ = false;
  int64_t checkToken_ = 0;
};

}  // namespace fernwick::app::sheets
