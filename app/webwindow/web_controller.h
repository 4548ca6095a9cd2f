// SafariWebController: one in-app web window, a QML window of the module
// Fernwick.Web around the web engine's view of one core page, and what it
// does: its title and first size, page zoom in steps kept for the next
// window, find in page with its bar, printing, copying its address,
// loading and reloading, following the core to a new port and the menu's
// commands. The window only draws and passes the person's commands here
// (act); the controller works the view through the window's functions.
//
// It also judges the page: every navigation and pop-up goes through the
// in-app navigation policy, one click or key press in the window lets
// through at most one pop-up or outside page, and a page whose renderer
// ended is reloaded (asking when it ends twice in a minute). Before a
// reload, a step back or forward, another address or closing, the page is
// asked to save (and to dispatch "beforeunload"); when it does not, the
// person is asked whether to lose the changes. The page's alert, confirm
// and prompt are panels modal to its own window only, and its file inputs
// ask the desktop's chooser.
//
// Everything runs on the GUI thread. The window is not deleted when it
// closes: onWillClose tells the owner, which drops the controller (and the
// window with it) later.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QString>

#include <functional>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/loop/loop.h"
#include "lib/http/url.h"

class QQmlEngine;
class QQuickWebEngineProfile;
class QWebEngineNavigationRequest;

namespace fernwick::app::launch {
class AppDefaults;
}

namespace fernwick::app::webwindow {

class SafariWebController;

// What every in-app window shares.
struct WebContext {
  QQmlEngine* engine = nullptr;
  QQuickWebEngineProfile* profile = nullptr;
  // Keeps the page zoom; none keeps nothing.
  launch::AppDefaults* defaults = nullptr;
  // The screen's available area a new window is fitted into.
  std::function<QRect()> availableArea;
  // Puts text on the clipboard.
  std::function<void(const std::string&)> copyToPasteboard;
  // Prints a PDF the page was made into (the file is the helper's then).
  std::function<void(const std::string& pdf, const std::string& title)> printPDF;
  // The app's own commands from the window's menu: "settings", "quit",
  // "openFile".
  std::function<void(const std::string&)> appCommand;
  // Opens an outside address in the person's browser.
  std::function<void(const std::string&)> openExternalURL;
  // A new window for a page's pop-up, not loading (the engine loads the
  // pop-up's request into its view); none when it could not open.
  std::function<SafariWebController*(const std::optional<http::URL>&)> openChildWindow;
  // The clock of inputs and renderer ends (the steady clock by default).
  std::function<loop::Time()> now;
  // The chooser of a page's file input: the paths the person chose
  // (several when multiple, folders when folders), none when cancelled.
  std::function<void(bool multiple, bool folders, std::function<void(std::optional<std::vector<std::string>>)>)>
      chooseFiles;
};

class SafariWebController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString findStatus READ findStatus NOTIFY findStatusChanged)
  Q_PROPERTY(bool findBarVisible READ findBarVisible NOTIFY findBarVisibleChanged)
  Q_PROPERTY(bool canCopyAddress READ canCopyAddress NOTIFY addressChanged)

 public:
  // The window, titled and sized, not shown yet; onWillClose runs once,
  // when it closes.
  SafariWebController(std::optional<http::URL> initialURL, int hostPort, const WebContext& context,
                      std::function<void(SafariWebController*)> onWillClose, QObject* parent = nullptr);
  ~SafariWebController() override;

  QQuickWindow* window() const { return window_; }
  // The window's web view (none when the window did not load).
  QObject* webView() const { return view_; }
  int hostPort() const { return hostPort_; }

  // Loads url at once.
  void load(const http::URL& url);
  // Follows the core to port: the window's addresses move with it and a
  // served page reloads there; true when it shows the dashboard, which is
  // left for the caller to open afresh. A port of 0 or less, or the
  // current one, changes nothing (false).
  bool updateHostPort(int port);
  // The address the window stands for: the view's, else the last committed
  // one, else the one it was opened with.
  std::optional<http::URL> currentOrInitialURL() const;
  std::optional<http::URL> lastCommittedURL() const { return lastCommitted_; }
  void reloadDocument(bool fromOrigin);
  double zoom() const;
  void zoomIn();
  void zoomOut();
  void actualSize();
  void printPage();
  std::optional<std::string> copyableAddress() const;
  void setFindBar(bool visible);
  void useSelectionForFind();

  QString findStatus() const { return findStatus_; }
  bool findBarVisible() const { return findBarVisible_; }
  bool canCopyAddress() const { return copyableAddress().has_value(); }
  // The match the last search stopped at, counted from 1 (0: none).
  int activeMatch() const { return activeMatch_; }

  // A command of the window's menu or keys, by name ("zoomIn", "find", ...).
  Q_INVOKABLE void act(const QString& name);
  // Searches the page for text (empty: clears the status).
  Q_INVOKABLE void find(const QString& text, bool backwards);

  // The page's side. A navigation of the view: accepted or rejected.
  Q_INVOKABLE void navigationRequested(QWebEngineNavigationRequest* request);
  // A pop-up the page asks for: the view of its new window, or none.
  Q_INVOKABLE QObject* popupRequested(const QUrl& url, bool userInitiated);
  // The page closed its window itself.
  Q_INVOKABLE void pageClosed();
  // The page's renderer ended (normal: it ended by itself, as the engine
  // ends a renderer it no longer needs).
  Q_INVOKABLE void rendererEnded(bool normal);
  // The page's alert, confirm or prompt (or its own before-unload
  // question), answered once the person has.
  Q_INVOKABLE void pageDialog(QObject* request);
  // A file input's chooser, answered with what the person chose.
  Q_INVOKABLE void chooseFiles(QObject* request);

  // Asks the page to save its pending edits: done(true) when it did, or
  // when it shows nothing; false when it failed, prevented
  // "beforeunload", answered anything else or nothing within
  // flushTimeout. done runs once, on the event loop; asks while a flush is
  // under way share its answer.
  void flushed(std::function<void(bool)> done);
  // Asks the person whether to lose the page's unsaved changes: true for
  // the button (the other is "Keep Open").
  void askLoseChanges(std::string_view lead, std::string_view button, std::function<void(bool)> done);
  // Saved, or the person chose to lose the changes.
  void readyToLeave(std::string_view lead, std::string_view button, std::function<void(bool)> done);
  // How long a flush may take.
  std::chrono::milliseconds flushTimeout{6000};
  // The window asks before it closes: true lets the close go on.
  Q_INVOKABLE bool mayClose();
  // The page's own before-unload question (its message is not shown).
  Q_INVOKABLE void beforeUnload(QObject* request);
  // A navigation of the view started.
  Q_INVOKABLE void loadStarted();
  // What a script run for this controller gave.
  Q_INVOKABLE void scriptAnswered(const QString& tag, const QVariant& result);

  // Whether a navigation of the view to url may go on; an outside one
  // goes to the browser instead when the person's input allows it.
  bool decideNavigation(const std::optional<http::URL>& url, bool mainFrame, bool gesture);
  // Spends the last input on a pop-up or an outside page: false when
  // there is none or it was spent already.
  bool takeInput();
  // Shows url after the page saved, or after the person chose to lose
  // its changes.
  void navigate(const http::URL& url);
  // Whether the window's last click or key press lies less than 5 seconds
  // back.
  bool hasRecentInput() const;
  // A window its page's script opened, starting with its opener's input.
  void startAsPopup(std::optional<loop::Time> input);
  std::optional<loop::Time> lastInput() const { return lastInput_; }
  // The question up in this window (losing changes, or two renderer ends
  // in a minute), while it is up; answered(int) with the button's index
  // answers it.
  QQuickWindow* question() const { return question_; }
  // The page's alert, confirm or prompt up in this window, while it is up
  // (answered(int), with its field's text in "text" for a prompt).
  QQuickWindow* panel() const { return panel_; }
  // How many before-unload questions the page has put.
  int beforeUnloadRequests() const { return beforeUnloads_; }

  // What the window reports.
  Q_INVOKABLE void titleChanged();
  Q_INVOKABLE void urlChanged();
  Q_INVOKABLE void loadFinished();
  Q_INVOKABLE void findFinished(int matches, int active);
  Q_INVOKABLE void selectionFound(const QString& text);
  Q_INVOKABLE void pdfPrinted(const QString& path, bool ok);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void questionAnswered(int response);
  void panelAnswered(int response);

 signals:
  void findStatusChanged();
  void findBarVisibleChanged();
  void addressChanged();

 private:
  void syncTitle();
  void setZoom(double zoom);
  void willClose();
  std::optional<http::URL> viewURL() const;
  void loadAddress(const std::string& address);
  loop::Time now() const;
  SafariWebController* openChild(const std::optional<http::URL>& url);
  void askAfterCrash();
  void ask(const std::string& title, std::string_view message, std::vector<std::string> buttons,
           std::function<void(int)> answered);
  void guarded(std::function<void()> move);
  void showPanel(QObject* request);
  void finishFlush(bool saved);

  int hostPort_;
  std::optional<http::URL> initial_;
  std::optional<http::URL> lastCommitted_;
  WebContext context_;
  std::function<void(SafariWebController*)> onWillClose_;
  QPointer<QQuickWindow> window_;
  QPointer<QObject> view_;
  QString findStatus_;
  bool findBarVisible_ = false;
  bool closedOnce_ = false;
  bool isScriptPopup_ = false;
  bool closingChecked_ = false;
  std::optional<loop::Time> lastInput_;
  std::optional<loop::Time> popupInput_;
  std::optional<loop::Time> lastCrash_;
  bool crashAsked_ = false;
  QPointer<QQuickWindow> question_;
  // The page's panel up, and one held while a question is up.
  QPointer<QQuickWindow> panel_;
  QPointer<QObject> heldPanel_;
  std::function<void(int)> onPanelAnswer_;
  std::function<void(int)> onAnswer_;
  std::optional<loop::Time> leaveConfirmedAt_;
  int beforeUnloads_ = 0;
  // The flush under way: the name its answer is kept under in the page.
  QString flushKey_;
  bool flushLooking_ = false;
  std::vector<std::function<void(bool)>> flushWaiting_;
  QString findText_;
  int activeMatch_ = 0;
  // One search is asked of the page at a time: the engine may answer an
  // earlier search after a later one, so the answer read is the last
  // search's. Searches asked meanwhile wait: steps through the same text
  // each (at most kFindSteps), a new text in place of all of them. An answer
  // to a search given up (the text cleared) is dropped.
  struct FindAsk {
    QString text;
    bool backwards = false;
  };
  static constexpr size_t kFindSteps = 16;
  bool findAsked_ = false;
  bool findGivenUp_ = false;
  std::deque<FindAsk> findWaiting_;
  void askFind(const QString& text, bool backwards);
};

}  // namespace fernwick::app::webwindow
