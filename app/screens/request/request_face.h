// `RequestFace` in QML (module Fernwick.Request): what the request panel
// shows for one waiting item, made from the app's request rules over the
// Model's snapshot, and the chooser flows of its answer buttons.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qqmlintegration.h>

#include "app/model/host_snapshot.h"

namespace fernwick::app::screens {

// The face of the question of item itemID in snapshot: {found: false} when
// the item or its question is gone; else {found: true, key (the question's
// id and revision, which a new showing changes), kind, counter ("2 of 3",
// empty below two), title, lead, card: null or {warn, tint, symbol, title,
// path, extra}, note, buttons: [{answer, title, large} and the fields
// face_parts.h names]}; a kind with a content of its own also names it
// (content) and holds that content's fields (page_question_faces.h,
// app_question_faces.h). Every text that came from a page, an app or the
// core is cleaned.
QVariantMap RequestBodyFace(const model::HostSnapshot& snapshot, const std::string& itemID);

class RequestFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit RequestFace(QObject* parent = nullptr) : QObject(parent) {}

  // RequestBodyFace of model's (a Model's) snapshot; snapshot is only there
  // for bindings to follow it.
  Q_INVOKABLE QVariantMap body(QObject* model, const QString& itemID, const QJSValue& snapshot = QJSValue()) const;
  // The chooser flow of answer ("choose-file": a program file;
  // "choose-folder": a folder) over model's chooser: done is called with the
  // picked path, never for a cancel, an empty path or no chooser.
  Q_INVOKABLE void choose(QObject* model, const QString& answer, const QJSValue& done) const;
  // Whether typed is the confirmation phrase (white space at its ends
  // aside; RequestControls::phraseOK).
  Q_INVOKABLE bool phraseOK(const QString& typed) const;
};

}  // namespace fernwick::app::screens
