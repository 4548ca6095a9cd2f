// `RowColumn` in QML (module Fernwick.Settings): the rows of a list model
// one below the other, made from delegate only while they are in view of
// viewport (the scroller the column sits in) or within ahead of its edges;
// every row when there is no viewport. Each row's height is kept once it
// was made, and a row not made yet counts as tall as the rows made of its
// kind (the model's "kind" role) on average. While the scroller is down
// the column, the first row in view stays where it is when rows above it
// change or are guessed anew (the scroller moves with them), so the column
// comes to rest however far the scroller jumps: the rows in view settle
// their heights once, and nothing else moves them.
//
// A delegate's properties named as the model's roles are given the row's
// values when it is made and when they change; `index`, when it has one,
// is the row's place. The column's implicitHeight is its rows' height.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <qqmlintegration.h>

#include <deque>
#include <optional>
#include <vector>

namespace fernwick::app::screens {

class RowColumn : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QQmlComponent* delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)
  Q_PROPERTY(QQuickItem* viewport READ viewport WRITE setViewport NOTIFY viewportChanged)
  Q_PROPERTY(qreal ahead READ ahead WRITE setAhead NOTIFY aheadChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  explicit RowColumn(QQuickItem* parent = nullptr);
  ~RowColumn() override;

  QAbstractItemModel* model() const { return model_; }
  void setModel(QAbstractItemModel* model);
  QQmlComponent* delegate() const { return delegate_; }
  void setDelegate(QQmlComponent* delegate);
  QQuickItem* viewport() const { return viewport_; }
  void setViewport(QQuickItem* viewport);
  qreal ahead() const { return ahead_; }
  void setAhead(qreal ahead);
  int count() const { return static_cast<int>(rows_.size()); }

 signals:
  void modelChanged();
  void delegateChanged();
  void viewportChanged();
  void aheadChanged();
  void countChanged();

 protected:
  void updatePolish() override;
  void geometryChange(const QRectF& now, const QRectF& before) override;

 private slots:
  void viewMoved() { polish(); }

 private:
  struct Place {
    QString kind;  // the model's kind role
    qreal height = 0;
    bool known = false;  // measured on a row made at the present width
  };
  // A row made from the delegate, and the place last written into its
  // index (-1: it has no index).
  struct Made {
    QQuickItem* item = nullptr;
    int index = -1;
  };

  void reset();
  void inserted(int first, int last);
  void removed(int first, int last);
  void changed(int first, int last, const QList<int>& roles);
  // The rows' tops from their heights.
  void place();
  qreal heightOf(int row) const;
  // The top and bottom of the view in the column's terms.
  std::pair<qreal, qreal> view() const;
  Made make(int row);
  void give(QQuickItem* item, int row, const QList<int>& roles);
  void drop(QQuickItem* item);
  void dropAll();
  void setCount(int before);

  QPointer<QAbstractItemModel> model_;
  QPointer<QQmlComponent> delegate_;
  QPointer<QQuickItem> viewport_;
  qreal ahead_ = 120;
  std::vector<QMetaObject::Connection> heard_, viewportHeard_;
  QHash<int, QByteArray> roles_;
  int kindRole_ = -1;

  std::vector<Place> rows_;
  std::vector<qreal> tops_;  // tops_[i] the top of row i; tops_.back() the bottom of the last
  bool placed_ = false;      // tops_ follow rows_
  struct Kind {
    qreal sum = 0;  // of the known heights of the rows of the kind
    int known = 0;
  };
  QHash<QString, Kind> kindHeights_;
  Kind all_;  // of every kind
  // A row's height known (or no longer: nullopt), kept in the sums.
  void learn(size_t row, std::optional<qreal> height);
  // The first row made whose bottom is below top, with its row; null when
  // none is.
  std::pair<QQuickItem*, int> firstBelow(qreal top) const;
  // The rows made: made_[k] is row first_ + k (no item: still to be made).
  int first_ = 0;
  std::deque<Made> made_;
};

}  // namespace fernwick::app::screens
