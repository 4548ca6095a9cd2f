#include "app/screens/folders/history_view.h"

#include <QTimer>

#include "app/appmodel/app_model.h"
#include "app/appmodel/folder_history_model.h"
#include "app/hostwire/host_action.h"
#include "app/screens/model/model_object.h"
#include "app/strings/advanced.h"
#include "app/strings/history.h"

namespace fernwick::app::screens {
namespace {

using model::HistoryEntry;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string_view symbolOf(HistoryEntry::Kind kind) {
  switch (kind) {
    case HistoryEntry::Kind::uploaded: return "arrow.up.circle";
    case HistoryEntry::Kind::downloaded: return "arrow.down.circle";
    case HistoryEntry::Kind::renamed: return "pencil";
    case HistoryEntry::Kind::removed: return "trash";
    case HistoryEntry::Kind::conflict: return "exclamationmark.triangle";
    case HistoryEntry::Kind::settled: return "arrow.triangle.merge";
  }
  return "";
}

}  // namespace

int HistoryRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  const HistoryEntry& e = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Role::kind: return qs(model::RawValue(e.kind));
    case Role::symbol: return qs(symbolOf(e.kind));
    case Role::title: return qs(e.title);
    case Role::detail: return qs(e.detail);
    case Role::time: return qs(e.time);
  }
  return {};
}

QHash<int, QByteArray> HistoryRows::roleNames() const {
  return {{Role::kind, "kind"}, {Role::symbol, "symbol"}, {Role::title, "title"}, {Role::detail, "detail"},
          {Role::time, "time"}};
}

void HistoryRows::append(std::vector<HistoryEntry> entries) {
  if (entries.empty()) return;
  const int at = static_cast<int>(rows_.size());
  beginInsertRows({}, at, at + static_cast<int>(entries.size()) - 1);
  for (HistoryEntry& e : entries) rows_.push_back(std::move(e));
  endInsertRows();
}

int HistoryDays::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(groups_.size());
}

QVariant HistoryDays::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= groups_.size()) return {};
  const Group& g = groups_[static_cast<size_t>(index.row())];
  if (role == Role::day) return g.day;
  if (role == Role::rows) return QVariant::fromValue<QObject*>(g.rows);
  return {};
}

QHash<int, QByteArray> HistoryDays::roleNames() const { return {{Role::day, "day"}, {Role::rows, "rows"}}; }

void HistoryDays::take(const std::vector<HistoryEntry>& all) {
  if (all.size() <= taken_) return;
  std::vector<HistoryEntry> tail(all.begin() + static_cast<std::ptrdiff_t>(taken_), all.end());
  taken_ = all.size();
  auto days = appmodel::FolderHistoryModel::days(tail);
  // The first of the new days may go on the last group's day.
  HistoryRows* joined = nullptr;
  std::vector<HistoryEntry> joining;
  auto first = days.begin();
  if (!groups_.empty() && groups_.back().day == qs(first->first)) {
    joined = groups_.back().rows;
    joining = std::move(first->second);
    ++first;
  }
  // New groups come first, so that the rows the last group gains are not
  // the last rows any more when they are made.
  if (first != days.end()) {
    const int at = static_cast<int>(groups_.size());
    beginInsertRows({}, at, at + static_cast<int>(days.end() - first) - 1);
    for (auto d = first; d != days.end(); ++d) {
      auto* rows = new HistoryRows(this);
      rows->append(std::move(d->second));
      groups_.push_back({qs(d->first), rows});
    }
    endInsertRows();
  }
  if (joined) joined->append(std::move(joining));
}

void HistoryDays::clear() {
  if (groups_.empty() && taken_ == 0) return;
  beginResetModel();
  for (Group& g : groups_) g.rows->deleteLater();
  groups_.clear();
  taken_ = 0;
  endResetModel();
}

FolderHistoryView::FolderHistoryView(QObject* parent) : QObject(parent), days_(new HistoryDays(this)) {}

FolderHistoryView::~FolderHistoryView() { drop(); }

void FolderHistoryView::setModel(QObject* model) {
  auto* m = qobject_cast<ModelObject*>(model);
  if (m == face_.data()) return;
  QObject::disconnect(snapshotLink_);
  face_ = m;
  app_ = m ? m->model() : nullptr;
  if (m) snapshotLink_ = connect(m, &ModelObject::snapshotChanged, this, &FolderHistoryView::snapshotChanged);
  emit modelChanged();
  emit snapshotChanged();
  start();
}

void FolderHistoryView::setFolderID(const QString& id) {
  if (id == folderID_) return;
  folderID_ = id;
  emit folderIDChanged();
  emit snapshotChanged();
  start();
}

void FolderHistoryView::drop() {
  // A page under way keeps the old model alive: it must not reach this view.
  if (history_) history_->onChange = nullptr;
  history_.reset();
}

void FolderHistoryView::start() {
  drop();
  days_->clear();
  if (app_ && !folderID_.isEmpty()) {
    history_ = app_->historyModel(folderID_.toStdString());
    history_->onChange = [this] {
      days_->take(history_->entries());
      emit historyChanged();
    };
    history_->loadFirst();
  }
  emit historyChanged();
}

bool FolderHistoryView::present() const {
  return app_ && !folderID_.isEmpty() && app_->snapshot().folder(folderID_.toStdString()).has_value();
}

QString FolderHistoryView::title() const {
  if (!app_) return {};
  const auto f = app_->snapshot().folder(folderID_.toStdString());
  return f ? qs(strings::History::title(f->name)) : QString();
}

bool FolderHistoryView::showsLog() const { return app_ && (app_->isSample() || app_->can("sync.revealLog")); }
bool FolderHistoryView::loaded() const { return history_ && history_->loaded(); }
bool FolderHistoryView::empty() const { return !history_ || history_->entries().empty(); }

void FolderHistoryView::loadMore() {
  // As its own turn of the loop: a row asks while the rows are being made.
  QTimer::singleShot(0, this, [weak = std::weak_ptr<appmodel::FolderHistoryModel>(history_)] {
    if (auto h = weak.lock()) h->loadMore();
  });
}

void FolderHistoryView::showLog() {
  if (!app_) return;
  if (app_->isSample()) {
    app_->say(std::string(strings::Advanced::wouldShowSyncLog));
  } else {
    app_->send(appmodel::HostAction{appmodel::HostAction::revealSyncLog{}});
  }
}

void FolderHistoryView::back() {
  if (app_) app_->setRoute(model::SettingsRoute::pane(model::SettingsPane::folders));
}

}  // namespace fernwick::app::screens
