#include "app/appmodel/folder_history_model.h"


namespace fernwick::app::appmodel {

std::shared_ptr<FolderHistoryModel> FolderHistoryModel::Make(std::string folderID,
                                                             std::shared_ptr<hostclient::HostClient> host) {
  return std::shared_ptr<FolderHistoryModel>(new FolderHistoryModel(std::move(folderID), std::move(host)));
}

void FolderHistoryModel::loadFirst() {
  if (loaded_ || loading_) return;
  load(std::nullopt);
}

void FolderHistoryModel::loadMore() {
  if (!loaded_ || loading_ || !next_) return;
  load(next_);
}

void FolderHistoryModel::load(const std::optional<std::string>& cursor) {
  loading_ = true;
  changed();
  auto self = shared_from_this();
  host_->folderHistory(folderID_, cursor, [self](std::optional<model::HistoryPage> page) {
    if (page) {
      // An id met before, on an earlier page or on this one, stays where
      // it was first listed.
      for (auto& e : page->entries)
        if (self->held_.insert(e.id).second) self->entries_.push_back(std::move(e));
      self->next_ = page->next;
    }
    self->loaded_ = true;
    self->loading_ = false;
    self->changed();
  });
}

std::vector<FolderHistoryModel::Day> FolderHistoryModel::days(const std::vector<model::HistoryEntry>& entries) {
  std::vector<Day> out;
  for (const auto& e : entries) {
    if (out.empty() || out.back().first != e.day) out.push_back({e.day, {}});
    out.back().second.push_back(e);
  }
  return out;
}

}  // namespace fernwick::app::appmodel
