// PageHost: what the app's web view asks of its window, on the main thread.
// Every navigation, new-window request and download passes the document's
// navigation rules (app/shellrules): allowed, opened in the browser with
// xdg-open, asked about first or refused. The page's alert, confirm and
// prompt are the alert box, its file inputs a chooser; a download goes into
// the Downloads folder under a free name; a renderer that ended reloads the
// page, and asks once it ended twice in a minute; window.print() and
// Print… hand a PDF of the page to the print portal, else to xdg-open.
//
// The window's QML holds it as `host` and calls its invokable methods; the
// requests it is handed are the web view's own objects, answered through
// their methods once the person has answered.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fernwick::apphost {

class PageHost : public QObject {
  Q_OBJECT

 public:
  // The document the window keeps to, from the launch answer.
  struct Document {
    std::string origin;        // "" when the answer had none
    std::string documentPath;  // clean
    std::string owner;         // "yours", "elsewhere" or ""
    std::vector<std::string> reach;
    QUrl address;              // what the window loads
  };

  PageHost(std::string name, Document document, bool dark, QObject* parent);

  // Starts watching the window's input (the person's last key press or left
  // click) and gives it the page's user scripts' profile.
  void Attach(QQuickWindow* window, QObject* profile);
  // The scripts for every page of the profile: window.print() as a message,
  // and no peer connections for a document from elsewhere.
  void AddUserScripts(QObject* profile);
  // A later launch answer for this window names the document's owner again:
  // the navigation rules take it, and "elsewhere" turns peer connections off
  // in every frame from the next document on, if they are still on. Nothing
  // turns them on again.
  void Relaunched(const std::string& owner, QObject* profile);
  // Whether peer connections were turned off in this window's pages.
  bool PeerConnectionsOff() const { return peer_connections_off_; }
  // The document moved: its clean path and the address the window loads.
  void Moved(std::string documentPath, QUrl address) {
    document_.documentPath = std::move(documentPath);
    document_.address = std::move(address);
  }
  // File menu's Print….
  void Print();

  // The web view's navigation: true to let it through. It counts as the
  // person's when their last key press or left click lies less than 5
  // seconds back.
  Q_INVOKABLE bool navigate(const QUrl& url, bool mainFrame);
  // A new window asked for: decided as a top-frame navigation for its effect;
  // no window opens.
  Q_INVOKABLE void newWindow(const QUrl& url, bool userInitiated);
  // The page's alert, confirm or prompt (the web view's dialog request).
  Q_INVOKABLE void dialog(QObject* request);
  // A file input's chooser (the web view's file dialog request).
  Q_INVOKABLE void chooseFiles(QObject* request);
  // A download the profile was asked for: accepted into the Downloads
  // folder, or cancelled.
  Q_INVOKABLE void download(QObject* request);
  // The web view's renderer ended (not a normal end).
  Q_INVOKABLE void rendererEnded();
  // The page's window.print().
  Q_INVOKABLE void printRequested();
  // The page's PDF was written (or not) for printing.
  Q_INVOKABLE void printed(const QString& path, bool ok);
  // A find step ended with this many matches (kept in the log).
  Q_INVOKABLE void findFinished(int matches);
  // The text the print script logs for window.print().
  Q_INVOKABLE QString printMark() const { return print_mark_; }

  // Whether an alert or chooser of the page shows.
  bool PanelShows() const { return panels_ > 0; }
  // Whether the person's last key press or left click lies less than 5
  // seconds back.
  bool RecentInput() const;
  // The document's clean path.
  const std::string& DocumentPath() const { return document_.documentPath; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Decides, acts and logs (what: the kind of request).
  bool Decide(const char* what, const QUrl& url, bool mainFrame, bool gesture);
  // Adds the script that removes the page's peer connections, once.
  void TurnPeerConnectionsOff(QObject* profile);
  void AskOpen(const QUrl& url);
  void Reload();
  void DownloadEnded(QObject* request, const QString& path, const QString& name);
  // Answers a request of the web view on the next turn of the event loop,
  // holding it till then: ask(request) shows the panel (counted as one that
  // shows) and gives the person's answer, reply(request, answer) hands it
  // over, and the request is released. Nothing is asked when the request or
  // this host went away meanwhile, nothing replied when the request did
  // while the panel showed.
  template <class Ask, class Reply>
  void AnswerLater(QObject* request, Ask ask, Reply reply);

  std::string name_;
  Document document_;
  bool dark_;
  QPointer<QQuickWindow> window_;
  std::optional<std::chrono::steady_clock::time_point> last_input_, last_crash_;
  bool asking_open_ = false;
  bool peer_connections_off_ = false;
  int panels_ = 0;
  std::set<std::string> downloading_;
  QString print_mark_;
};

}  // namespace fernwick::apphost
