// `MoveSheetsFace` in QML (module Fernwick.Folders): what the move and moved
// sheets read and run beyond their own view state (the ids unticked, the
// key, whether a move runs), each read a pure function of its arguments (a
// Model's snapshot, the sample data; a trailing snapshot argument only
// makes a binding read it again when it changes), and the move itself. Ids
// are compared exactly.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <qqmlintegration.h>

namespace fernwick::app::screens {

class MoveSheetsFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The offered folders in the snapshot's order, each {id, name, mapping
  // ("localhost:<port> → <address>"), stayed (the line of its skip code, ""
  // for none), on (not among unchecked)}.
  Q_INVOKABLE QVariantList folders(QObject* model, const QStringList& unchecked, const QJSValue& = QJSValue()) const;
  // Whether a move can start: none runs, Corvanta Local has quit, a folder
  // is ticked, and a key is typed when the core needs one.
  Q_INVOKABLE bool canMove(QObject* model, const QStringList& unchecked, const QString& key, bool moving,
                           const QJSValue& = QJSValue()) const;
  // The ids of the ticked folders, in the snapshot's order.
  Q_INVOKABLE QStringList ticked(QObject* model, const QStringList& unchecked) const;
  // What comes along: with the sample's number of conflicts in sample mode.
  Q_INVOKABLE QString comesAlong(QObject* model, const QJSValue& = QJSValue()) const;
  // The clipboard's plain text, whole; empty when it holds none.
  Q_INVOKABLE QString clipboardText() const;
  // Starts the move of ids (connecting key first when connectFirst) on the
  // model; done() runs as it ends while owner is there. The move goes on
  // when owner goes.
  Q_INVOKABLE void move(QObject* model, const QStringList& ids, bool connectFirst, const QString& key,
                        QObject* owner, const QJSValue& done) const;

  // The moved sheet's line of the conflicts waiting, seen or not; "" for
  // none.
  Q_INVOKABLE QString conflictsWaiting(QObject* model, const QJSValue& = QJSValue()) const;
};

}  // namespace fernwick::app::screens
