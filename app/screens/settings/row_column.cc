#include "app/screens/settings/row_column.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <algorithm>
#include <limits>
#include <tuple>

namespace fernwick::app::screens {

namespace {
// The height of a row before any row was made.
constexpr qreal kFirstGuess = 40;
// Rounds of making and measuring in one polish; the rest in the next.
constexpr int kRounds = 64;
}  // namespace

RowColumn::RowColumn(QQuickItem* parent) : QQuickItem(parent) {}

RowColumn::~RowColumn() {
  for (const Made& m : made_) delete m.item;
}

void RowColumn::setModel(QAbstractItemModel* model) {
  if (model_ == model) return;
  for (const auto& c : heard_) disconnect(c);
  heard_.clear();
  model_ = model;
  if (model) {
    heard_ = {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex& parent, int first, int last) {
                  if (!parent.isValid()) inserted(first, last);
                }),
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex& parent, int first, int last) {
                  if (!parent.isValid()) removed(first, last);
                }),
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                  if (!from.parent().isValid()) changed(from.row(), to.row(), roles);
                }),
        connect(model, &QAbstractItemModel::modelReset, this, &RowColumn::reset),
        connect(model, &QAbstractItemModel::layoutChanged, this, &RowColumn::reset),
        connect(model, &QAbstractItemModel::rowsMoved, this, &RowColumn::reset),
        connect(model, &QObject::destroyed, this, &RowColumn::reset),
    };
  }
  reset();
  emit modelChanged();
}

void RowColumn::setDelegate(QQmlComponent* delegate) {
  if (delegate_ == delegate) return;
  delegate_ = delegate;
  dropAll();
  polish();
  emit delegateChanged();
}

void RowColumn::setViewport(QQuickItem* viewport) {
  if (viewport_ == viewport) return;
  for (const auto& c : viewportHeard_) disconnect(c);
  viewportHeard_.clear();
  viewport_ = viewport;
  if (viewport) {
    // contentY is the scroller's (a Flickable), named as QML names it.
    viewportHeard_ = {connect(viewport, SIGNAL(contentYChanged()), this, SLOT(viewMoved())),
                      connect(viewport, &QQuickItem::heightChanged, this, &QQuickItem::polish)};
  }
  polish();
  emit viewportChanged();
}

void RowColumn::setAhead(qreal ahead) {
  if (ahead_ == ahead) return;
  ahead_ = ahead;
  polish();
  emit aheadChanged();
}

void RowColumn::reset() {
  const int before = count();
  dropAll();
  rows_.clear();
  kindHeights_.clear();
  all_ = {};
  roles_.clear();
  kindRole_ = -1;
  if (model_) {
    roles_ = model_->roleNames();
    kindRole_ = roles_.key("kind", -1);
    inserted(0, model_->rowCount() - 1);
  }
  placed_ = false;
  setCount(before);
  polish();
}

void RowColumn::inserted(int first, int last) {
  if (last < first) return;
  const int before = count();
  const int n = last - first + 1;
  rows_.insert(rows_.begin() + first, static_cast<size_t>(n), Place{});
  if (kindRole_ >= 0)
    for (int r = first; r <= last; ++r)
      rows_[static_cast<size_t>(r)].kind = model_->index(r, 0).data(kindRole_).toString();
  const int end = first_ + static_cast<int>(made_.size());
  if (!made_.empty()) {
    if (first <= first_) first_ += n;
    else if (first < end) made_.insert(made_.begin() + (first - first_), static_cast<size_t>(n), Made{});
  }
  placed_ = false;
  setCount(before);
  polish();
}

void RowColumn::removed(int first, int last) {
  if (last < first) return;
  const int before = count();
  const int end = first_ + static_cast<int>(made_.size());
  const int from = std::max(first, first_), to = std::min(last + 1, end);
  if (from < to) {
    const auto at = made_.begin() + (from - first_);
    std::for_each(at, at + (to - from), [this](const Made& m) { drop(m.item); });
    made_.erase(at, at + (to - from));
  }
  first_ -= std::max(0, std::min(last + 1, first_) - first);
  for (int r = first; r <= last; ++r) learn(static_cast<size_t>(r), std::nullopt);
  rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
  if (made_.empty()) first_ = 0;
  placed_ = false;
  setCount(before);
  polish();
}

void RowColumn::changed(int first, int last, const QList<int>& roles) {
  first = std::max(first, 0);
  last = std::min(last, count() - 1);
  const bool kinds = kindRole_ >= 0 && (roles.isEmpty() || roles.contains(kindRole_));
  for (int r = first; r <= last; ++r) {
    if (kinds) {
      QString kind = model_->index(r, 0).data(kindRole_).toString();
      if (kind != rows_[static_cast<size_t>(r)].kind) {
        learn(static_cast<size_t>(r), std::nullopt);
        rows_[static_cast<size_t>(r)].kind = std::move(kind);
        placed_ = false;
        polish();
      }
    }
    const int k = r - first_;
    if (k >= 0 && k < static_cast<int>(made_.size()) && made_[static_cast<size_t>(k)].item)
      give(made_[static_cast<size_t>(k)].item, r, roles);
  }
}

qreal RowColumn::heightOf(int row) const {
  const Place& p = rows_[static_cast<size_t>(row)];
  if (p.known) return p.height;
  const auto kind = kindHeights_.constFind(p.kind);
  if (kind != kindHeights_.cend() && kind->known > 0) return kind->sum / kind->known;
  // A kind not seen yet: as tall as the rows seen, on average.
  return all_.known > 0 ? all_.sum / all_.known : kFirstGuess;
}

void RowColumn::learn(size_t row, std::optional<qreal> height) {
  Place& p = rows_[row];
  if (p.known == height.has_value() && (!height || p.height == *height)) return;
  Kind& kind = kindHeights_[p.kind];
  if (p.known) {
    kind.sum -= p.height, --kind.known;
    all_.sum -= p.height, --all_.known;
  }
  p.known = height.has_value();
  if (height) {
    p.height = *height;
    kind.sum += p.height, ++kind.known;
    all_.sum += p.height, ++all_.known;
  }
  placed_ = false;
}

void RowColumn::place() {
  if (placed_) return;
  tops_.resize(rows_.size() + 1);
  tops_[0] = 0;
  for (size_t r = 0; r < rows_.size(); ++r) tops_[r + 1] = tops_[r] + heightOf(static_cast<int>(r));
  placed_ = true;
}

std::pair<qreal, qreal> RowColumn::view() const {
  constexpr qreal kAll = std::numeric_limits<qreal>::max() / 4;
  if (!viewport_) return {-kAll, kAll};
  const qreal top = mapFromItem(viewport_, QPointF(0, 0)).y();
  return {top, top + viewport_->height()};
}

void RowColumn::give(QQuickItem* item, int row, const QList<int>& roles) {
  const QModelIndex at = model_->index(row, 0);
  const auto one = [&](int role) {
    const QByteArray& name = roles_.value(role);
    if (!name.isEmpty() && item->metaObject()->indexOfProperty(name.constData()) >= 0)
      item->setProperty(name.constData(), at.data(role));
  };
  if (roles.isEmpty())
    for (auto r = roles_.cbegin(); r != roles_.cend(); ++r) one(r.key());
  else
    for (int role : roles) one(role);
}

RowColumn::Made RowColumn::make(int row) {
  QQmlContext* context = delegate_->creationContext() ? delegate_->creationContext() : qmlContext(this);
  QObject* made = delegate_->beginCreate(context);
  auto* item = qobject_cast<QQuickItem*>(made);
  if (!item) {
    if (made) {
      delegate_->completeCreate();
      delete made;
    }
    for (const QQmlError& e : delegate_->errors()) qWarning("%s", qPrintable(e.toString()));
    return {};
  }
  QVariantMap values;
  const QModelIndex at = model_->index(row, 0);
  for (auto r = roles_.cbegin(); r != roles_.cend(); ++r)
    if (item->metaObject()->indexOfProperty(r.value().constData()) >= 0)
      values.insert(QString::fromUtf8(r.value()), at.data(r.key()));
  const bool indexed = item->metaObject()->indexOfProperty("index") >= 0;
  if (indexed) values.insert(QStringLiteral("index"), row);
  delegate_->setInitialProperties(item, values);
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  item->setParent(this);
  item->setParentItem(this);
  delegate_->completeCreate();
  connect(item, &QQuickItem::heightChanged, this, &QQuickItem::polish);
  return {.item = item, .index = indexed ? row : -1};
}

void RowColumn::drop(QQuickItem* item) {
  if (!item) return;
  disconnect(item, nullptr, this, nullptr);
  item->setVisible(false);
  item->setParentItem(nullptr);
  item->deleteLater();
}

void RowColumn::dropAll() {
  for (const Made& m : made_) drop(m.item);
  made_.clear();
  first_ = 0;
}

void RowColumn::setCount(int before) {
  if (count() != before) emit countChanged();
}

void RowColumn::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  if (now.width() != before.width()) {
    // Heights measured at another width no longer hold; the rows made
    // measure themselves again.
    for (size_t r = 0; r < rows_.size(); ++r) learn(r, std::nullopt);
  }
  if (now.width() != before.width() || now.y() != before.y()) polish();
}

std::pair<QQuickItem*, int> RowColumn::firstBelow(qreal top) const {
  for (size_t k = 0; k < made_.size(); ++k)
    if (QQuickItem* item = made_[k].item; item && item->y() + item->height() > top)
      return {item, first_ + static_cast<int>(k)};
  return {nullptr, 0};
}

void RowColumn::updatePolish() {
  if (!model_ || !delegate_ || width() <= 0 || rows_.empty()) {
    dropAll();
    place();
    setImplicitHeight(rows_.empty() ? 0 : tops_.back());
    return;
  }
  // The row at the view's top stays there while rows above it change.
  // Rows neither come nor go during a polish, so the anchor keeps its row.
  const qreal was = view().first;
  auto [anchor, anchorRow] = viewport_ && was > 0 ? firstBelow(was) : std::pair<QQuickItem*, int>{nullptr, 0};
  qreal anchorTop = anchor ? anchor->y() : 0;

  for (int round = 0; round < kRounds; ++round) {
    // The heights of the rows made.
    for (size_t k = 0; k < made_.size(); ++k)
      if (QQuickItem* item = made_[k].item) learn(static_cast<size_t>(first_) + k, item->height());
    place();
    if (anchor) {
      const int k = anchorRow - first_;
      if (k < 0 || k >= static_cast<int>(made_.size()) || made_[static_cast<size_t>(k)].item != anchor) {
        anchor = nullptr;
      } else if (const qreal top = tops_[static_cast<size_t>(anchorRow)]; top != anchorTop) {
        viewport_->setProperty("contentY", viewport_->property("contentY").toReal() + top - anchorTop);
        anchorTop = top;
      }
    }

    // The rows in view and within ahead of its edges.
    const auto [top, bottom] = view();
    const int want0 = static_cast<int>(std::upper_bound(tops_.begin() + 1, tops_.end(), top - ahead_) - tops_.begin()) - 1;
    const int want1 = static_cast<int>(std::lower_bound(tops_.begin(), tops_.end() - 1, bottom + ahead_) - tops_.begin());
    while (!made_.empty() && (first_ < want0 || first_ >= want1)) {
      drop(made_.front().item);
      made_.pop_front();
      ++first_;
    }
    while (!made_.empty() && first_ + static_cast<int>(made_.size()) > want1) {
      drop(made_.back().item);
      made_.pop_back();
    }
    if (made_.empty()) first_ = std::max(want0, 0);
    for (; first_ > want0; --first_) made_.push_front({});
    while (first_ + static_cast<int>(made_.size()) < want1) made_.push_back({});

    bool fresh = false;
    for (size_t k = 0; k < made_.size(); ++k)
      if (!made_[k].item) {
        made_[k] = make(first_ + static_cast<int>(k));
        fresh = fresh || made_[k].item;
      }
    for (size_t k = 0; k < made_.size(); ++k) {
      Made& m = made_[k];
      if (!m.item) continue;
      const int row = first_ + static_cast<int>(k);
      m.item->setY(tops_[static_cast<size_t>(row)]);
      if (m.index >= 0 && m.index != row) {
        m.index = row;
        m.item->setProperty("index", row);
      }
    }
    if (!fresh) break;
    // Rows made where none were: the first in view stays where it is
    // while they and the rows above are measured.
    if (!anchor && viewport_ && top > 0) {
      std::tie(anchor, anchorRow) = firstBelow(top);
      anchorTop = anchor ? anchor->y() : 0;
    }
    if (round + 1 == kRounds) polish();
  }
  setImplicitHeight(tops_.back());
}

}  // namespace fernwick::app::screens
