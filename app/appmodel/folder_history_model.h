// FolderHistoryModel: the model behind one folder's sync history screen. It
// asks the host client for pages, newest first, appends the entries it does
// not hold yet (by id) and keeps the cursor of the next older page; at most
// one request is under way. A page that does not come counts as an empty
// one that keeps the cursor, so a failed first load shows a finished,
// empty history and a failed loadMore can be tried again.
//
// Runs on the loop's thread; make it with Make. A request under way keeps
// the model alive until it ends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/hostclient/host_client.h"
#include "app/model/history_entry.h"

namespace fernwick::app::appmodel {

class FolderHistoryModel : public std::enable_shared_from_this<FolderHistoryModel> {
 public:
  using Day = std::pair<std::string, std::vector<model::HistoryEntry>>;

  static std::shared_ptr<FolderHistoryModel> Make(std::string folderID, std::shared_ptr<hostclient::HostClient> host);

  // The newest page, unless a load finished already or one is under way.
  void loadFirst();
  // The next older page, when there is one and nothing is loading.
  void loadMore();

  const std::string& folderID() const { return folderID_; }
  const std::vector<model::HistoryEntry>& entries() const { return entries_; }
  bool loaded() const { return loaded_; }
  bool loading() const { return loading_; }
  bool hasMore() const { return next_.has_value(); }

  // Raised after every change of the model's state.
  std::function<void()> onChange;

  // The entries in runs of consecutive equal days, in order: the same day
  // twice, with another between, is two groups.
  static std::vector<Day> days(const std::vector<model::HistoryEntry>& entries);

 private:
  FolderHistoryModel(std::string folderID, std::shared_ptr<hostclient::HostClient> host)
      : folderID_(std::move(folderID)), host_(std::move(host)) {}
  void load(const std::optional<std::string>& cursor);
  void changed() {
    if (onChange) onChange();
  }

  std::string folderID_;
  std::shared_ptr<hostclient::HostClient> host_;
  std::vector<model::HistoryEntry> entries_;
  std::unordered_set<std::string> held_;  // the ids in entries_
  bool loaded_ = false;
  bool loading_ = false;
  std::optional<std::string> next_;
};

}  // namespace fernwick::app::appmodel
