// `AIEditingFace` in QML (module Fernwick.Settings): what the AI Editing
// pane shows of a Model's snapshot as plain QML values: the rows of the AI
// tools table with their pickers' entries in words, whether the no-tools
// note shows, the linked HTML files with their subtitles and the documents
// allowed to use AI editing under their heading. Each call takes the
// snapshot only so that a binding follows it.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

namespace fernwick::app::screens {

class AIEditingFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit AIEditingFace(QObject* parent = nullptr) : QObject(parent) {}

  // The tool rows then the custom row: [{id, title, subtitle, selected,
  // found, custom, selectable, selectedModel, models: [{value, text}],
  // modelLabel, selectedEffort, efforts: [{value, text}]}].
  Q_INVOKABLE QVariantList tools(QObject* model, const QJSValue& snapshot = QJSValue()) const;
  Q_INVOKABLE bool showsNoToolsNote(QObject* model, const QJSValue& snapshot = QJSValue()) const;
  // [{id, name, subtitle}] in the core's order.
  Q_INVOKABLE QVariantList linked(QObject* model, const QJSValue& snapshot = QJSValue()) const;
  // {heading, documents: [{document, label}]}; heading empty without any.
  Q_INVOKABLE QVariantMap allowed(QObject* model, const QJSValue& snapshot = QJSValue()) const;
};

// A linked file's subtitle: "<program> · <session>", or the program alone
// without a session.
std::string LinkedSubtitle(std::string_view programLabel, std::string_view sessionLabel);

}  // namespace fernwick::app::screens
