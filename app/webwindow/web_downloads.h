// WebDownloads: where the downloads of every in-app web window go. Each one
// the profile asks about goes straight into the downloads folder under a
// free name (the names promised to downloads still running count as
// taken); one from outside the core (another port, another host) is
// cancelled; with no free name the window it came from says so and the
// download is cancelled. A finished file is marked with the address it
// came from: the download's own when it is an http one, else (a blob or a
// data address the page made) the page's.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "lib/http/url.h"

class QQmlEngine;
class QQuickWebEngineProfile;
class QQuickWindow;
class QWebEngineDownloadRequest;

namespace fernwick::app::webwindow {

class WebDownloads : public QObject {
  Q_OBJECT

 public:
  struct Source {
    // The core's port for that view's window, its address and its window;
    // none when the view is no in-app window's.
    std::function<std::optional<int>(QObject* view)> portOf;
    std::function<std::optional<http::URL>(QObject* view)> addressOf;
    std::function<QQuickWindow*(QObject* view)> windowOf;
    // Whether the person clicked or pressed a key in the view's window
    // less than 5 seconds ago: a download starts only then.
    std::function<bool(QObject* view)> recentInputOf;
  };

  // The engine runs the listener of the profile's requests.
  WebDownloads(QQmlEngine* engine, QQuickWebEngineProfile* profile, std::function<std::string()> folder,
               Source source, std::function<void(QQuickWindow*, const QString&)> alert, QObject* parent = nullptr);

  // A download the profile asks about.
  Q_INVOKABLE void take(QObject* download);

  // The file each running download writes to.
  const std::map<QWebEngineDownloadRequest*, std::string>& destinations() const { return destinations_; }

 private:
  void requested(QWebEngineDownloadRequest* download);
  void ended(QWebEngineDownloadRequest* download);

  std::function<std::string()> folder_;
  Source source_;
  std::function<void(QQuickWindow*, const QString&)> alert_;
  std::map<QWebEngineDownloadRequest*, std::string> destinations_;
  std::map<QWebEngineDownloadRequest*, std::optional<std::string>> origins_;
  QObject* listener_ = nullptr;
};

}  // namespace fernwick::app::webwindow
