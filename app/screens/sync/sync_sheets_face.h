// `SyncSheetsFace` in QML (module Fernwick.Sync): the rules and texts of
// the connect, account folder and team set-up sheets as plain QML values,
// each a pure function of its arguments (a Model's snapshot, the sample
// data; a trailing snapshot argument only makes a binding read it
// again when it changes), and the one sample action that has no wire form. Folder ids and
// user names are compared exactly.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qqmlintegration.h>

namespace fernwick::app::screens {

class SyncSheetsFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The sample connect sheet's user name and the key its Paste gives.
  Q_INVOKABLE QString sampleUsername() const;
  Q_INVOKABLE QString sampleKey() const;
  // Whether a typed key has the form of a sync key.
  Q_INVOKABLE bool acceptsKey(const QString& key) const;
  // Connects the sample account on the sample host (nothing else applies
  // it); nothing on any other model.
  Q_INVOKABLE void connectSample(QObject* model) const;

  // The account folder sheet: its title, the suggested new place and the
  // folder's address for a user name; the id of the first of the account's
  // folders not on this computer ("" for none); the sample download line.
  Q_INVOKABLE QString accountTitle(const QString& username) const;
  Q_INVOKABLE QString accountPath(const QString& username) const;
  Q_INVOKABLE QString accountAddress(const QString& username) const;
  Q_INVOKABLE QString accountFolderID(QObject* model, const QString& username, const QJSValue& = QJSValue()) const;
  Q_INVOKABLE QString sampleWillDownload() const;

  // The team set-up sheet over the folder folderID names: {name, title,
  // address, paths (the three sample places)}, or an empty map while the
  // snapshot has no such folder.
  Q_INVOKABLE QVariantMap team(QObject* model, const QString& folderID, const QJSValue& = QJSValue()) const;
  // Why a team folder cannot go at path, "" for no problem.
  Q_INVOKABLE QString teamProblem(QObject* model, const QString& path, const QJSValue& = QJSValue()) const;
  // The sample download's frame at stage (from 1; past the last, the
  // last): {line, fraction}; and how many frames there are.
  Q_INVOKABLE QVariantMap sampleFrame(int stage) const;
  Q_INVOKABLE int sampleFrames() const;

  // The first download of the folder folderID names: {line, fraction}
  // (fraction held to 0 through 1, 0 for no files), or an empty map while
  // the folder or its download is missing.
  Q_INVOKABLE QVariantMap download(QObject* model, const QString& folderID, const QJSValue& = QJSValue()) const;
};

}  // namespace fernwick::app::screens
