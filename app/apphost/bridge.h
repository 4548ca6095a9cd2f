// Bridge: the page bridge of an app window. The page calls its powers with
// window.webkit.messageHandlers.wisp.postMessage(message), which gives a
// promise of the one reply. A main-world script of every frame gives the
// page that function; in a frame other than the top one it answers
// "permission_denied" at once. In the top frame it hands the message, as
// JSON text with a token of its call, over a DOM event to a relay in a
// script world of its own (main frame only), which reads the text into a
// value of its own world and carries that over the window's web channel to
// this object (the channel's JSON then holds the page's texts escaped once,
// not a text of them escaped again); the reply goes back by the channel's
// signal and the token, as JSON text. Here a message is checked (the top page's origin,
// the window showing the app's document, its shape and size, at most 8 in
// flight), keyed by the page load number and its id and sent to the core as
// a "call" frame; the core's "reply", "event", "push" (revoke, reload) and
// "worker" frames come back through heard(). Each document the relay
// starts in is reported as a "page" frame with the served token of the
// load it came from: the window names that token itself, as "X-Wisp-Load"
// of each top-frame request to the app's origin (the engine shows no
// response headers), and the core mints exactly that value. The window's
// worker process (worker.h) starts at the first "worker" frame.
//
// A call whose args encode to more than 256 KiB leaves them in the page:
// the message goes without them, the window asks the core for a one-use
// ticket of that call (an "upload" frame, with the call's byte limit), and
// the page's script posts the args' JSON text to the core's upload route
// on the app's own address under it; the core makes the call of them and
// replies as to any call. A call the window carries out itself (choosers,
// window methods, its own powers) comes by the channel after all. The
// ticket is the page's to see: it names only this call of this load.
//
// Flush asks the page to save: the flush script starts in the page and
// reports its flag through the relay with a token of its own.
//
// A frame of the page's own origin can still reach the top page's objects
// (parent.webkit, the top document's events) and so call as the page does:
// only frames of other origins, and same-origin frames calling through
// their own window, are refused.
//
// Everything runs on the main thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class QQmlWebChannel;
class QWebEngineUrlRequestInterceptor;

namespace fernwick::apphost {

class Worker;

class Bridge : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    // Writes one frame, compact JSON text without its line feed, to the
    // core: true when written.
    std::function<bool(const QByteArray& line)> send;
    // Whether the link to the core is up.
    std::function<bool()> connected;
    // Whether the person pressed a key or the left button less than 5 s ago.
    std::function<bool()> recentInput;
    // Whether an address is the app's document.
    std::function<bool(const QUrl&)> isDocument;
    // The address the web view shows now.
    std::function<QUrl()> currentUrl;
    // Loads the app's document again from its origin.
    std::function<void()> reloadFromOrigin;
    // The core's "reload" push: the page is asked to save first.
    std::function<void()> checkedReload;
    // Runs a script in the top frame's page world; results are ignored.
    std::function<void(const QString& script)> runScript;

    // What the window does itself for the page, once the core has allowed
    // a call and marked its reply native (powers.h carries them out).
    // Carries out one of the window's own powers ("notifications.show",
    // "menu-bar.set", ...); done gets the page's answer, on the main
    // thread, later or at once.
    std::function<void(const QString& power, const QString& method, const QJsonObject& args,
                        std::function<void(QJsonObject)> done)>
        act;
    // The core withdrew these powers: what they show outside the page goes.
    std::function<void(const QStringList& powers)> drop;
    // A new document committed: everything set up for the last one goes.
    std::function<void()> dropAll;
    // Shows the file chooser of a pick ("chooseFile", "chooseFolder",
    // "saveFile") for the call under key; refusal is the core's reason why
    // it refused the last choice ("" at first). The chooser's end is told
    // with write() of a "native" frame, or end() of the call.
    std::function<void(const QString& key, const QString& method, const QJsonObject& args, const QString& refusal)>
        pick;
    // Carries out a window method ("setTitle", "getBounds", "setBounds",
    // "setBadge", "focus"): the page's answer, none when the window is gone.
    std::function<std::optional<QJsonObject>(const QString& method, const QJsonObject& args)> windowMethod;
  };

  explicit Bridge(QObject* parent = nullptr);
  ~Bridge() override;

  // The app's origin ("" answers every message "permission_denied").
  void SetOrigin(const QString& origin);
  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  // The program to start as the window's worker (none: no worker).
  void SetWorkerPath(std::optional<std::string> path) { worker_path_ = std::move(path); }

  // The channel the relay reaches the bridge over (world: kRelayWorld).
  QQmlWebChannel* channel() const { return channel_; }
  // The interceptor that names each top-frame load's served token.
  QWebEngineUrlRequestInterceptor* interceptor() const { return interceptor_.get(); }
  // Adds the page's script and the relay to a profile's user scripts.
  void AddUserScripts(QObject* profile);
  static constexpr unsigned kRelayWorld = 1;

  // A frame from the core: true when the bridge took it.
  bool heard(const QJsonObject& frame);
  // A line from the core, before it is read as a frame: true when it was
  // a "worker" frame as the core writes them ({"type":"worker","data":…}
  // with data's "id" and "op" texts first) and its data went to the
  // worker as it lies, without being read and written again. Any other
  // line is left to heard().
  bool heardWorkerLine(std::string_view line);
  // The link to the core ended: calls end "host_gone", the page counts as
  // not reported, the worker is stopped. True when worker runs were going.
  bool hostLost();
  // A page event with this detail.
  void deliver(const QJsonObject& detail);
  // The window quits: the worker is stopped.
  void Quit();

  // Asks the page to save what it has not saved; done(true) once nothing is
  // left unsaved. A page that does not answer within kFlushLimit counts as
  // unsaved. done runs on the main thread, later, once.
  void Flush(std::function<void(bool)> done);
  static constexpr std::chrono::seconds kFlushLimit{5};

  // The page load number (documents committed so far).
  long long load() const { return load_; }
  // The worker's process id (0 without a running worker).
  qint64 WorkerPid() const;

  // Whether the call under key is still in flight.
  bool inFlight(const QString& key) const { return pending_.contains(key); }
  // Ends the call under key with the page's answer (nothing when it ended).
  void end(const QString& key, const QJsonObject& reply) { finish(key, reply); }
  // Writes one frame to the core: true when written.
  bool write(const QJsonObject& frame) { return Send(frame); }

  // What the relay calls (through BridgeChannel).
  void Post(const QString& token, const QString& href, const QJsonValue& message, bool bad_args);
  // A call whose args are too large for the web channel: message without
  // its args, and how long their JSON text is at least (in UTF-16 units,
  // never more than its UTF-8 bytes; escapes may add to it). Checked as Post checks, the core is asked for an
  // upload ticket (after the window's upload before it ended); ticketed()
  // then gives it to the page, which posts the args to the core itself (a call the window carries out itself is told
  // to come by the channel instead: ticketed() with an empty url).
  void Ask(const QString& token, const QString& href, const QJsonValue& message, double length);
  // The page's post of the args of the call under token was refused (code
  // and message: the core's answer, else "io_error"): the call ends with it.
  void UploadEnded(const QString& token, const QString& code, const QString& message);
  // The same of a message as JSON text.
  void Post(const QString& token, const QString& href, const QString& message, bool bad_args);
  void Committed(const QString& href);
  void Flushed(const QString& token, bool ok);
  // What the interceptor tells: a top-frame request of url went out with
  // this served token ("" for another origin).
  void Requested(const QUrl& url, const QString& served);

 Q_SIGNALS:
  // The reply of the call whose relay token is token, as JSON text.
  void replied(const QString& token, const QString& reply);
  // The upload ticket of the call under token, and the address its args
  // go to ("": send the call by the channel).
  void ticketed(const QString& token, const QString& url, const QString& ticket);

 private:
  // The checks of a message before its args: the call's key, power and
  // method, or none when the message was answered here.
  struct Admitted {
    QString key, power, method;
  };
  std::optional<Admitted> Admit(const QString& token, const QString& href, const QJsonValue& message, bool bad_args);
  // Holds an admitted call whose args take size bytes as pending, with
  // args (none yet when the page posts them); false when it was refused:
  // too large, a second call of its id, or past the calls in flight.
  bool Hold(const QString& token, const Admitted& call, double size, const QJsonObject& args);
  void Refuse(const QString& token, const char* code);
  void Reply(const QString& token, const QJsonObject& reply);
  void finish(const QString& key, const QJsonObject& reply);
  // The core allowed the call under key and left its step to the window.
  void native(const QString& key, const QString& message);
  void EndAll(const char* code);
  // Asks the core for the ticket of the next waiting upload, if none is asked.
  void AskNext();
  bool Send(const QJsonObject& frame);
  // The "call" frame of args already encoded, without encoding them again.
  bool SendCall(const QString& key, const QString& power, const QString& method, const QByteArray& args, bool user);
  void relayToWorker(const QJsonValue& data);
  // Hands one operation's line to the worker, started first when none
  // runs; exec: the operation is a command run of this id.
  void ToWorker(QByteArray line, bool exec, const QString& id);
  // Notes an operation the worker now holds until its last result.
  void Hold(const QString& id, bool exec);
  // The worker ended: lets go of it and tells the core which requests it
  // held (all of them, as far as the core knows, when one had no id or too
  // many were held).
  void WorkerGone();
  void ForgetWorker();

  Hooks hooks_;
  QString origin_;
  std::optional<std::string> worker_path_;
  QQmlWebChannel* channel_ = nullptr;
  std::unique_ptr<QWebEngineUrlRequestInterceptor> interceptor_;
  QString call_event_, reply_event_, flush_event_;
  std::map<QString, std::function<void(bool)>> flushes_;  // token → what waits

  long long load_ = 0;
  bool reported_ = false;
  std::map<QString, QString> pending_;  // call key → relay token
  struct Call {
    QString power, method;
    QJsonObject args;
    bool user = false;
  };
  std::map<QString, Call> calls_;
  std::set<QString> uploads_;  // keys of calls whose args the page posts
  // The core holds one upload of a window at a time: the call whose ticket
  // it was asked for ("" none), and those that wait for it to end.
  QString asked_;
  std::deque<QString> asks_;
  // The ids of the operations the worker holds, and whether each is a
  // command run; held_unknown_ once one could not be noted.
  static constexpr size_t kWorkerHeldLimit = 4096;
  std::map<QString, bool> held_;
  bool held_unknown_ = false;
  std::optional<std::pair<QUrl, QString>> last_response_;
  std::optional<std::chrono::steady_clock::time_point> last_restore_reload_;
  std::unique_ptr<Worker> worker_;
};

// What the relay sees of the bridge on the web channel, and nothing else.
class BridgeChannel : public QObject {
  Q_OBJECT

 public:
  explicit BridgeChannel(Bridge* bridge);
  Q_INVOKABLE void post(const QString& token, const QString& href, const QJsonValue& message, bool badArgs);
  Q_INVOKABLE void ask(const QString& token, const QString& href, const QJsonValue& message, double length);
  Q_INVOKABLE void uploadEnded(const QString& token, const QString& code, const QString& message);
  Q_INVOKABLE void committed(const QString& href);
  Q_INVOKABLE void flushed(const QString& token, bool ok);

 Q_SIGNALS:
  void replied(const QString& token, const QString& reply);
  void ticketed(const QString& token, const QString& url, const QString& ticket);

 private:
  Bridge* bridge_;
};

}  // namespace fernwick::apphost
