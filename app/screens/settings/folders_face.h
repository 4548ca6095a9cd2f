// `FoldersFace` in QML (module Fernwick.Settings): the clipboard the Folders
// pane's rows copy to, and the serve flow behind "Add a folder…". The rows
// themselves are FolderRows.
#pragma once

#include <QObject>
#include <QString>
#include <qqmlintegration.h>

namespace fernwick::app::screens {

class FoldersFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit FoldersFace(QObject* parent = nullptr) : QObject(parent) {}

  // Puts text on the clipboard as plain text.
  Q_INVOKABLE void copy(const QString& text) const;
  // Lets the person pick a folder and serves it (or opens the add-folder
  // sheet for it); returns at once.
  Q_INVOKABLE void serveFolder(QObject* model) const;
};

}  // namespace fernwick::app::screens
