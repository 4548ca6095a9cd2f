// `AppsFace` in QML (module Fernwick.Apps): the Apps pane's rules over a
// Model's snapshot as plain QML values. `lists` gives, in the snapshot's
// order, the windowed apps and the background services (each with its
// index in installedApps, display name, stored name, second line and
// whether its file is missing), the service grants and pages with their
// titles and lines, what runs now with its running time (taken from the
// model's clock when called), the stop notices, whether an agent turn runs
// and whether the core lets grants and pages be removed. The titles and
// texts of the pane's confirmations are made from the copy of a record
// the pane holds (its JSON form as the snapshot gives it). chooseFile asks
// the app's file chooser for an HTML file. Each call takes the snapshot
// only so that a binding follows it.
//
// A line that reads as it did in the last call is handed out as the same
// QML object, so that a new snapshot makes new objects only for the lines
// it changed.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <map>
#include <string>
#include <vector>

#include "lib/json/value.h"

namespace fernwick::app::screens {

class AppsFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit AppsFace(QObject* parent = nullptr) : QObject(parent) {}

  // {windowed: [app], services: [app], grants: [{index, id, title,
  // subtitle}], pages: [{index, id, title, subtitle}], running: [{index, id,
  // appID, title, subtitle, icon}], stopNotices: [{index, id, appID, text}],
  // agentTurn, canRemoveGrant, canRevokePage}, an app being {index, id,
  // name, storedName, subtitle, missing}; {} without a model.
  Q_INVOKABLE QJSValue lists(QObject* model, const QJSValue& snapshot = QJSValue()) const;

  // Titles and messages from a record's copy; empty texts for one that
  // does not read.
  Q_INVOKABLE QString renameTitle(const QJSValue& app) const;
  Q_INVOKABLE QString uninstallTitle(const QJSValue& app) const;
  Q_INVOKABLE QString uninstallMessage(const QJSValue& app) const;
  Q_INVOKABLE QString revokeAllTitle(const QJSValue& app) const;
  Q_INVOKABLE QString grantRemoveTitle(const QJSValue& grant) const;
  Q_INVOKABLE QString pageRemoveTitle(const QJSValue& grant) const;
  // The questions as {title, message, confirm}: before an app's folder
  // stops asking ({} when the app is in no shared folder), and before every
  // app from elsewhere is treated as one's own.
  Q_INVOKABLE QVariantMap sharedOffQuestion(const QJSValue& app) const;
  Q_INVOKABLE QVariantMap dangerQuestion() const;
  // The sample's notes for an app of that display name.
  Q_INVOKABLE QString wouldOpen(const QString& name) const;
  Q_INVOKABLE QString wouldShowInFinder(const QString& name) const;

  // Asks the model's file chooser for an HTML file; done gets its path, or
  // null when none was chosen. done is not called once this face is gone.
  Q_INVOKABLE void chooseFile(QObject* model, const QJSValue& done);
  // Whether this module holds the view of that name ("ServiceRow").
  Q_INVOKABLE bool holdsView(const QString& view) const;

 private:
  // The lines of one list as a QML array, each line's object kept from the
  // last call when its line is unchanged.
  QJSValue array(QJSEngine& engine, const std::string& list, json::Array lines) const;

  struct Line {
    json::Value json;
    QJSValue made;
  };
  mutable std::map<std::string, std::vector<Line>> lines_;  // by list
};

}  // namespace fernwick::app::screens
