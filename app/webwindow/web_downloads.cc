#include "app/webwindow/web_downloads.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariant>
#include <QWebEngineDownloadRequest>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

#include <filesystem>
#include <set>

#include "app/platform/download_mark.h"
#include "app/shellrules/download_names.h"
#include "app/shellrules/nav_address.h"
#include "app/shellrules/window_address.h"
#include "app/strings/safari_window.h"

namespace fernwick::app::webwindow {
namespace {

namespace nav = shellrules::SafariNavigation;

bool isHTTP(const http::URL& url) { return url.scheme == "http" || url.scheme == "https"; }

}  // namespace

WebDownloads::WebDownloads(QQmlEngine* engine, QQuickWebEngineProfile* profile, std::function<std::string()> folder,
                           Source source,
                           std::function<void(QQuickWindow*, const QString&)> alert, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), source_(std::move(source)), alert_(std::move(alert)) {
  // The profile's request type is the Quick one, whose header Qt keeps
  // private: its signal is taken in QML, which hands the request on as the
  // QWebEngineDownloadRequest it is.
  QQmlComponent c(engine);
  c.setData("import QtQml\nQtObject {\n  property var profile\n  property QtObject downloads\n"
            "  property Connections on: Connections {\n    target: profile\n"
            "    function onDownloadRequested(download) { downloads.take(download) }\n  }\n}\n",
            QUrl(QStringLiteral("file:///web_downloads.qml")));
  listener_ = c.createWithInitialProperties({{QStringLiteral("profile"), QVariant::fromValue<QObject*>(profile)},
                                             {QStringLiteral("downloads"), QVariant::fromValue<QObject*>(this)}});
  if (listener_) listener_->setParent(this);
}

void WebDownloads::take(QObject* download) { requested(qobject_cast<QWebEngineDownloadRequest*>(download)); }

void WebDownloads::requested(QWebEngineDownloadRequest* download) {
  if (!download) return;
  QObject* view = download->property("view").value<QObject*>();
  const std::optional<int> port = source_.portOf ? source_.portOf(view) : std::nullopt;
  const std::optional<http::URL> url = nav::ParseAddress(download->url().toString().toStdString());
  if (!port || !url || !nav::downloadStaysLocal(*url, *port)) return download->cancel();
  // A page may not fill the downloads folder on its own.
  if (!source_.recentInputOf || !source_.recentInputOf(view)) return download->cancel();

  std::set<std::string> taken;
  for (const auto& [d, path] : destinations_) taken.insert(path);
  const std::string suggested = download->suggestedFileName().toStdString();
  const std::optional<std::string> destination =
      shellrules::SafariDownload::destination(folder_ ? folder_() : std::string(), suggested, std::nullopt, taken);
  if (!destination) {
    QQuickWindow* window = source_.windowOf ? source_.windowOf(view) : nullptr;
    if (window && alert_)
      alert_(window, QString::fromStdString(strings::SafariWindow::downloadFailed(
                         shellrules::SafariDownload::resolvedFilename(suggested, std::nullopt))));
    return download->cancel();
  }
  std::optional<std::string> origin;
  if (isHTTP(*url)) {
    origin = url->String();
  } else if (auto page = source_.addressOf ? source_.addressOf(view) : std::nullopt) {
    origin = page->String();
  }
  destinations_[download] = *destination;
  origins_[download] = origin;
  const std::filesystem::path path(*destination);
  download->setDownloadDirectory(QString::fromStdString(path.parent_path().string()));
  download->setDownloadFileName(QString::fromStdString(path.filename().string()));
  QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download] {
    if (download->isFinished()) ended(download);
  });
  QObject::connect(download, &QObject::destroyed, this, [this, download] {
    destinations_.erase(download);
    origins_.erase(download);
  });
  download->accept();
}

void WebDownloads::ended(QWebEngineDownloadRequest* download) {
  auto it = destinations_.find(download);
  if (it == destinations_.end()) return;
  const std::string path = it->second;
  const std::optional<std::string> origin = origins_[download];
  destinations_.erase(it);
  origins_.erase(download);
  if (download->state() != QWebEngineDownloadRequest::DownloadCompleted) return;
  // Readable, never executable.
  std::error_code error;
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               std::filesystem::perm_options::replace, error);
  platform::MarkDownloaded(path, origin);
}

}  // namespace fernwick::app::webwindow
