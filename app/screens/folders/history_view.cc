#include "app/screens/folders/history_view.h"

#include <QTimer>
#include <QVariantMap>

#include "app/appmodel/app_model.h"
#include "app/appmodel/folder_history_model.h"
#include "app/hostwire/host_action.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/strings/advanced.h"
#include "app/strings/history.h"

namespace fernwick::app::screens {
namespace {

using model::HistoryEntry;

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
  const Row& r = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case kindRole: return r.day ? QStringLiteral("day") : QStringLiteral("entry");
    case groupRole: return qs(r.entry.day);
    case firstRole: return r.first;
    case lastRole: return r.last;
    case rowRole:
      if (r.day) return QVariantMap{{"group", static_cast<double>(r.group)}, {"day", qs(r.entry.day)}};
      return QVariantMap{{"group", static_cast<double>(r.group)}, {"index", static_cast<double>(r.index)},
                         {"day", qs(r.entry.day)},  {"kind", qs(model::RawValue(r.entry.kind))},
                         {"symbol", qs(symbolOf(r.entry.kind))}, {"title", qs(r.entry.title)},
                         {"detail", qs(r.entry.detail)}, {"time", qs(r.entry.time)}};
    default: return {};
  }
}

void HistoryRows::take(const std::vector<HistoryEntry>& all) {
  if (all.size() <= taken_) return;
  const size_t base = rows_.size();
  // The entry row listed last, while its card is the last one.
  const Row* open = base > 0 && !rows_.back().day ? &rows_.back() : nullptr;
  std::vector<Row> coming;
  coming.reserve(all.size() - taken_ + 1);
  const std::string* day = open ? &open->entry.day : nullptr;
  size_t index = open ? open->index + 1 : 0;
  for (size_t i = taken_; i < all.size(); ++i) {
    const HistoryEntry& e = all[i];
    if (!day || *day != e.day) {
      coming.push_back({.day = true, .group = days_++, .entry = {.day = e.day}});
      index = 0;
    }
    coming.push_back({.group = days_ - 1, .index = index, .first = index == 0, .entry = e});
    ++index;
    day = &e.day;
  }
  taken_ = all.size();
  // An entry is its card's last when a title or the end follows it.
  for (size_t i = 0; i < coming.size(); ++i)
    coming[i].last = !coming[i].day && (i + 1 == coming.size() || coming[i + 1].day);
  controls::RowEdit e{.at = base, .removed = 0, .added = coming.size(), .changed = {}};
  const bool joins = open && !coming.front().day;
  if (joins) e.changed.push_back(base - 1);
  bring(rows_, e, [&](size_t i) {
    if (i >= base) return std::move(coming[i - base]);
    Row r = rows_[i];
    r.last = false;
    return r;
  });
}

void HistoryRows::clear() {
  if (rows_.empty() && taken_ == 0) return;
  beginResetModel();
  rows_.clear();
  taken_ = days_ = 0;
  endResetModel();
}

FolderHistoryView::FolderHistoryView(QObject* parent) : QObject(parent), rows_(new HistoryRows(this)) {}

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
  rows_->clear();
  if (app_ && !folderID_.isEmpty()) {
    history_ = app_->historyModel(folderID_.toStdString());
    history_->onChange = [this] {
      const size_t listed = rows_->taken();
      rows_->take(history_->entries());
      emit historyChanged();
      // The page's last row is listed, and so counts as shown: it asks for
      // the page before it, as a last row made does.
      if (rows_->taken() > listed) loadMore();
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
