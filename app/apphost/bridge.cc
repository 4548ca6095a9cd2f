#include "app/apphost/bridge.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QtWebChannel/QQmlWebChannel>

#include <algorithm>
#include <cstdio>

#include "app/apphost/bridge_rules.h"
#include "app/apphost/bridge_scripts.h"
#include "app/apphost/json_text.h"
#include "app/apphost/page_texts.h"
#include "app/apphost/powers.h"
#include "app/apphost/worker.h"
#include "app/shellrules/document_rules.h"

namespace fernwick::apphost {

namespace {

constexpr auto kRestoreGap = std::chrono::seconds(10);
constexpr char kLoadHeader[] = "X-Wisp-Load";
// The longest text a refused post's reply passes on.
constexpr qsizetype kMaxMessage = 1000;

QString Hex(int bytes) {
  QString out;
  for (int i = 0; i < bytes; i += 4)
    out += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  return out.left(bytes * 2);
}

QByteArray Compact(const QJsonObject& o) { return CompactJson(o); }

QJsonObject Failure(const char* code) { return {{"ok", false}, {"code", QLatin1String(code)}}; }

// The calls the core leaves to the window: file choosers and window methods.
bool IsPick(const QString& power, const QString& method) {
  return power == QStringLiteral("files") &&
         (method == QStringLiteral("chooseFolder") || method == QStringLiteral("chooseFile") ||
          method == QStringLiteral("saveFile"));
}
bool IsWindowMethod(const QString& power, const QString& method) {
  static const QStringList kWindowMethods = {QStringLiteral("setTitle"), QStringLiteral("getBounds"),
                                             QStringLiteral("setBounds"), QStringLiteral("setBadge"),
                                             QStringLiteral("focus")};
  return power == QStringLiteral("app") && kWindowMethods.contains(method);
}
// Whether the window may carry the call out itself (it then needs its args).
bool NativeStep(const QString& power, const QString& method) {
  return IsPick(power, method) || IsWindowMethod(power, method) || Powers::Carries(power, method);
}
// A refusal code as the core writes them: "[a-z_]{1,32}".
bool CodeShape(const QString& code) {
  if (code.isEmpty() || code.size() > 32) return false;
  for (QChar c : code)
    if (!(c >= u'a' && c <= u'z') && c != u'_') return false;
  return true;
}

// Names each top-frame request to the app's origin with a fresh served
// token, and tells the bridge every top-frame request.
class LoadNamer : public QWebEngineUrlRequestInterceptor {
 public:
  explicit LoadNamer(Bridge* bridge) : bridge_(bridge) {}
  void SetOrigin(const QString& origin) { origin_ = origin; }
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
    const QUrl url = info.requestUrl();
    if (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) return;
    QString served;
    if (!origin_.isEmpty() && OriginOf(url) == origin_) {
      served = Hex(16);
      info.setHttpHeader(kLoadHeader, served.toLatin1());
    }
    QMetaObject::invokeMethod(bridge_, [b = bridge_, url, served] {
      if (b) b->Requested(url, served);
    });
  }

 private:
  QPointer<Bridge> bridge_;
  QString origin_;
};

}  // namespace

Bridge::Bridge(QObject* parent) : QObject(parent), interceptor_(std::make_unique<LoadNamer>(this)) {
  channel_ = new QQmlWebChannel(this);
  auto* face = new BridgeChannel(this);
  channel_->registerObject(QStringLiteral("wisp"), face);
  const QString mark = Hex(8);
  call_event_ = QStringLiteral("wisp-call-") + mark;
  reply_event_ = QStringLiteral("wisp-reply-") + mark;
  flush_event_ = QStringLiteral("wisp-flushed-") + mark;
}

Bridge::~Bridge() { Quit(); }

void Bridge::SetOrigin(const QString& origin) {
  origin_ = origin;
  static_cast<LoadNamer*>(interceptor_.get())->SetOrigin(origin);
}

void Bridge::AddUserScripts(QObject* profile) {
  auto* scripts = profile->property("userScripts").value<QObject*>();
  if (scripts == nullptr) return;
  QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!client.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "fernwick-pageapp: the web channel's script is missing\n");
    return;
  }
  auto add = [&](const QString& name, const QString& source, unsigned world, bool frames) {
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(source);
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(world);
    s.setRunsOnSubFrames(frames);
    if (!QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, s)))
      std::fprintf(stderr, "fernwick-pageapp: the %s script could not be added\n", name.toUtf8().constData());
  };
  add(QStringLiteral("wispBridge"), PageBridgeScript(call_event_, reply_event_), QWebEngineScript::MainWorld, true);
  add(QStringLiteral("wispRelay"), RelayScript(QString::fromUtf8(client.readAll()), call_event_, reply_event_, flush_event_),
      kRelayWorld, false);
}

void Bridge::Reply(const QString& token, const QJsonObject& reply) {
  emit replied(token, QString::fromUtf8(Compact(reply)));
}

void Bridge::Refuse(const QString& token, const char* code) { Reply(token, Failure(code)); }

void Bridge::Post(const QString& token, const QString& href, const QString& message, bool bad_args) {
  const QJsonDocument parsed = QJsonDocument::fromJson(message.toUtf8());
  Post(token, href, parsed.isObject() ? QJsonValue(parsed.object()) : QJsonValue(), bad_args);
}

std::optional<Bridge::Admitted> Bridge::Admit(const QString& token, const QString& href, const QJsonValue& message,
                                              bool bad_args) {
  auto refuse = [&](const char* code) -> std::optional<Admitted> {
    Refuse(token, code);
    return std::nullopt;
  };
  if (origin_.isEmpty() || OriginOf(QUrl(href)) != origin_) return refuse("permission_denied");
  if (!hooks_.isDocument || !hooks_.isDocument(hooks_.currentUrl ? hooks_.currentUrl() : QUrl()))
    return refuse("permission_denied");
  if (!message.isObject()) return refuse("invalid");
  const QJsonObject body = message.toObject();
  if (body.value(QStringLiteral("cancel")).isString()) {
    const QString key = CallKey(load_, body.value(QStringLiteral("cancel")).toString());
    if (pending_.contains(key)) (void)Send({{"type", "cancel"}, {"id", key}});
    if (std::find(asks_.begin(), asks_.end(), key) != asks_.end()) {
      finish(key, Failure("stopped"));  // the core never heard of it
    } else if (uploads_.contains(key)) {
      (void)Send({{"type", "upload"}, {"id", key}, {"name", "cancel"}});
    }
    Reply(token, {{"ok", true}});
    return std::nullopt;
  }
  if (!reported_ || !hooks_.connected || !hooks_.connected()) return refuse("host_gone");
  const QJsonValue id = body.value(QStringLiteral("id")), power = body.value(QStringLiteral("power")),
                   method = body.value(QStringLiteral("method"));
  if (!IdShape(id) || !PowerShape(power) || !MethodShape(method) || bad_args)
    return refuse("invalid");
  return Admitted{CallKey(load_, id.toString()), power.toString(), method.toString()};
}

void Bridge::Post(const QString& token, const QString& href, const QJsonValue& message, bool bad_args) {
  const std::optional<Admitted> call = Admit(token, href, message, bad_args);
  if (!call) return;
  const QJsonValue given = message.toObject().value(QStringLiteral("args"));
  const QJsonObject args = given.isObject() ? given.toObject() : QJsonObject();
  // Encoded once: for its size and as it goes to the core.
  const QByteArray encoded = Compact(args);
  if (!Hold(token, *call, static_cast<double>(encoded.size()), args)) return;
  const bool user = calls_[call->key].user;
  if (!SendCall(call->key, call->power, call->method, encoded, user)) finish(call->key, Failure("host_gone"));
}

bool Bridge::Hold(const QString& token, const Admitted& call, double size, const QJsonObject& args) {
  if (!(size >= 0) || size > static_cast<double>(ArgsLimit(call.power, call.method))) {
    Refuse(token, "too_large");
    return false;
  }
  if (pending_.contains(call.key)) {
    Refuse(token, "invalid");
    return false;
  }
  if (pending_.size() >= kMaxCallsInFlight) {
    Refuse(token, "busy");
    return false;
  }
  pending_[call.key] = token;
  calls_[call.key] = {call.power, call.method, args, hooks_.recentInput && hooks_.recentInput()};
  return true;
}

void Bridge::Ask(const QString& token, const QString& href, const QJsonValue& message, double length) {
  const std::optional<Admitted> call = Admit(token, href, message, false);
  if (!call) return;
  // A call the window carries out itself needs its args here.
  if (NativeStep(call->power, call->method)) return emit ticketed(token, QString(), QString());
  if (!Hold(token, *call, length, QJsonObject())) return;
  uploads_.insert(call->key);
  asks_.push_back(call->key);
  AskNext();
}

void Bridge::AskNext() {
  while (asked_.isEmpty() && !asks_.empty()) {
    const QString key = asks_.front();
    asks_.pop_front();
    const auto it = calls_.find(key);
    if (it == calls_.end()) continue;
    asked_ = key;
    const Call& call = it->second;
    if (!Send({{"type", "upload"}, {"id", key}, {"power", call.power}, {"method", call.method}, {"user", call.user},
               {"data", static_cast<qint64>(ArgsLimit(call.power, call.method))}}))
      finish(key, Failure("host_gone"));
  }
}

void Bridge::UploadEnded(const QString& token, const QString& code, const QString& message) {
  for (const auto& [key, waiting] : pending_) {
    if (waiting != token || !uploads_.contains(key)) continue;
    const QString k = key;
    (void)Send({{"type", "upload"}, {"id", k}, {"name", "cancel"}});
    (void)Send({{"type", "cancel"}, {"id", k}});
    if (!CodeShape(code)) return finish(k, Failure("io_error"));
    QJsonObject failure{{"ok", false}, {"code", code}};
    if (!message.isEmpty()) failure.insert(QStringLiteral("message"), message.left(kMaxMessage));
    return finish(k, failure);
  }
}

bool Bridge::Send(const QJsonObject& frame) { return hooks_.send && hooks_.send(Compact(frame)); }

bool Bridge::SendCall(const QString& key, const QString& power, const QString& method, const QByteArray& args,
                      bool user) {
  if (!hooks_.send) return false;
  // The members sort after "args", so the frame reads as Compact() writes
  // the whole object.
  const QByteArray rest =
      Compact({{"type", "call"}, {"id", key}, {"power", power}, {"method", method}, {"user", user}});
  QByteArray line;
  line.reserve(args.size() + rest.size() + 8);
  line.append(R"({"args":)").append(args).append(',').append(QByteArrayView(rest).sliced(1));
  return hooks_.send(line);
}

void Bridge::finish(const QString& key, const QJsonObject& reply) {
  auto it = pending_.find(key);
  if (it == pending_.end()) return;
  const QString token = it->second;
  pending_.erase(it);
  calls_.erase(key);
  if (uploads_.erase(key) > 0) {
    std::erase(asks_, key);
    if (asked_ == key) asked_.clear();
  }
  Reply(token, reply);
  AskNext();
}

void Bridge::native(const QString& key, const QString& message) {
  const auto it = calls_.find(key);
  if (it == calls_.end()) return;
  const Call call = it->second;
  if (IsPick(call.power, call.method) && hooks_.pick)
    return hooks_.pick(key, call.method, call.args, message);
  if (Powers::Carries(call.power, call.method) && hooks_.act) {
    // The answer may come after the call ended (a new page, the link
    // gone): it is dropped then.
    QPointer<Bridge> self(this);
    hooks_.act(call.power, call.method, call.args, [self, key](QJsonObject answer) {
      if (self) self->finish(key, answer);
    });
    return;
  }
  if (IsWindowMethod(call.power, call.method) && hooks_.windowMethod) {
    if (std::optional<QJsonObject> answer = hooks_.windowMethod(call.method, call.args))
      return finish(key, *answer);
  }
  finish(key, Failure("invalid"));
}

void Bridge::EndAll(const char* code) {
  std::map<QString, QString> ended;
  ended.swap(pending_);
  calls_.clear();
  uploads_.clear();
  asks_.clear();
  asked_.clear();
  for (const auto& [key, token] : ended) Refuse(token, code);
}

void Bridge::Requested(const QUrl& url, const QString& served) { last_response_ = {url, served}; }

void Bridge::Committed(const QString& href) {
  const QUrl url(href);
  EndAll("stopped");
  if (hooks_.dropAll) hooks_.dropAll();
  load_++;
  const bool matched = last_response_ && WithoutFragment(last_response_->first) == WithoutFragment(url);
  const QString served = matched ? last_response_->second : QString();
  last_response_.reset();
  reported_ = Send({{"type", "page"}, {"id", QString::number(load_)}, {"served", served}});
  if (matched || !hooks_.isDocument || !hooks_.isDocument(url)) return;
  const auto now = std::chrono::steady_clock::now();
  if (last_restore_reload_ && now - *last_restore_reload_ <= kRestoreGap) return;
  last_restore_reload_ = now;
  if (hooks_.reloadFromOrigin) hooks_.reloadFromOrigin();
}

bool Bridge::heard(const QJsonObject& frame) {
  const QJsonValue type = frame.value(QStringLiteral("type"));
  if (!type.isString()) return false;
  const QString t = type.toString();
  auto text = [&](const char* key) { return TextMember(frame, key); };
  if (t == QStringLiteral("reply")) {
    const QJsonValue id = frame.value(QStringLiteral("id"));
    if (!id.isString() || !pending_.contains(id.toString())) return true;
    // A native step (file choosers, window methods, the window's own
    // powers) is the window's; it ends the call itself.
    if (frame.value(QStringLiteral("native")).toBool(false)) {
      native(id.toString(), text("message"));
      return true;
    }
    if (frame.value(QStringLiteral("ok")).toBool(false) && frame.value(QStringLiteral("ok")).isBool()) {
      const QJsonValue value = frame.value(QStringLiteral("value"));
      finish(id.toString(), {{"ok", true}, {"value", value.isUndefined() ? QJsonValue(QJsonValue::Null) : value}});
      return true;
    }
    const QString code = frame.value(QStringLiteral("code")).isString() ? text("code") : QStringLiteral("io_error");
    finish(id.toString(), {{"ok", false}, {"code", code}, {"message", text("message")}, {"url", text("url")}});
    return true;
  }
  if (t == QStringLiteral("event")) {
    const QJsonValue id = frame.value(QStringLiteral("id")), name = frame.value(QStringLiteral("name"));
    if (!id.isString() || !pending_.contains(id.toString()) || !name.isString()) return true;
    const qsizetype dot = id.toString().indexOf(u'.');
    if (dot < 0) return true;
    const QJsonValue data = frame.value(QStringLiteral("data"));
    deliver({{"kind", "event"}, {"id", id.toString().mid(dot + 1)}, {"name", name},
             {"data", data.isUndefined() ? QJsonValue(QJsonValue::Null) : data}});
    return true;
  }
  if (t == QStringLiteral("push")) {
    const QJsonValue name = frame.value(QStringLiteral("name"));
    if (!name.isString()) return false;
    if (name.toString() == QStringLiteral("revoke")) {
      QJsonArray powers;
      for (const QJsonValue& p : frame.value(QStringLiteral("powers")).toArray())
        if (p.isString()) powers.append(p);
      if (hooks_.drop) {
        QStringList names;
        for (const QJsonValue& p : powers) names.append(p.toString());
        hooks_.drop(names);
      }
      deliver({{"kind", "revoke"}, {"powers", powers}});
      return true;
    }
    if (name.toString() == QStringLiteral("reload")) {
      QMetaObject::invokeMethod(this, [this] {
        if (hooks_.checkedReload) hooks_.checkedReload();
      }, Qt::QueuedConnection);
      return true;
    }
    return false;
  }
  if (t == QStringLiteral("worker")) {
    relayToWorker(frame.value(QStringLiteral("data")));
    return true;
  }
  if (t == QStringLiteral("upload")) {
    const QString key = text("id");
    const auto it = pending_.find(key);
    if (it == pending_.end() || !uploads_.contains(key)) return true;
    if (frame.value(QStringLiteral("ok")).toBool(false)) {
      emit ticketed(it->second, text("url"), text("name"));
      return true;
    }
    const QString code = frame.value(QStringLiteral("code")).isString() ? text("code") : QStringLiteral("io_error");
    finish(key, {{"ok", false}, {"code", code}, {"message", text("message")}});
    return true;
  }
  return false;
}

void Bridge::deliver(const QJsonObject& detail) {
  if (!hooks_.runScript) return;
  const std::string literal = app::shellrules::SafariNavigation::jsonStringLiteral(Compact(detail).toStdString());
  hooks_.runScript(QStringLiteral("window.dispatchEvent(new CustomEvent('wispapp', {detail: JSON.parse(%1)}))")
                       .arg(QString::fromStdString(literal)));
}

void Bridge::relayToWorker(const QJsonValue& data) {
  if (!data.isObject()) return;
  const QJsonObject o = data.toObject();
  const QJsonValue id = o.value(QStringLiteral("id"));
  ToWorker(Compact(o), o.value(QStringLiteral("op")).toString() == QStringLiteral("exec") && id.isString(),
           id.toString());
}

bool Bridge::heardWorkerLine(std::string_view line) {
  constexpr std::string_view kHead = R"({"type":"worker","data":)", kId = R"({"id":")", kOp = R"(","op":")";
  if (!line.starts_with(kHead)) return false;
  const std::string_view data = line.substr(kHead.size(), line.size() - kHead.size() - 1);
  // Data is one object and nothing follows it but the frame's end.
  if (!line.ends_with('}') || !data.starts_with(kId) || NestedLength(data) != data.size()) return false;
  // Its id and op as plain texts (a backslash in either: read it whole).
  const size_t id_end = data.find('"', kId.size());
  if (id_end == std::string_view::npos || data.substr(id_end, kOp.size()) != kOp) return false;
  const size_t op_end = data.find('"', id_end + kOp.size());
  if (op_end == std::string_view::npos) return false;
  const std::string_view id = data.substr(kId.size(), id_end - kId.size()),
                         op = data.substr(id_end + kOp.size(), op_end - id_end - kOp.size());
  if (id.find('\\') != std::string_view::npos || op.find('\\') != std::string_view::npos) return false;
  // With room for the line feed the worker's write puts on it.
  QByteArray out;
  out.reserve(static_cast<qsizetype>(data.size()) + 1);
  out.append(data.data(), static_cast<qsizetype>(data.size()));
  ToWorker(std::move(out), op == "exec",
           QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
  return true;
}

void Bridge::ToWorker(QByteArray line, bool exec, const QString& id) {
  // A worker that has ended, its end not yet heard here, takes nothing
  // more: what it held is reported gone, and this line starts the next.
  if (worker_ && worker_->ended()) WorkerGone();
  if (!worker_) {
    QPointer<Bridge> self(this);
    if (worker_path_) {
      worker_ = Worker::Start(
          *worker_path_,
          [self](QJsonObject line) {
            if (!self) return;
            if (line.value(QStringLiteral("done")).toBool(false) && line.value(QStringLiteral("id")).isString())
              self->held_.erase(line.value(QStringLiteral("id")).toString());
            (void)self->Send({{"type", "worker"}, {"data", line}});
          },
          [self] {
            if (self) self->WorkerGone();
          });
    }
    if (!worker_) {
      Hold(id, exec);
      WorkerGone();
      return;
    }
  }
  Hold(id, exec);
  if (!worker_->write(std::move(line))) worker_->stop();
}

void Bridge::Hold(const QString& id, bool exec) {
  if (id.isEmpty() || held_.size() >= kWorkerHeldLimit) {
    held_unknown_ = true;
    return;
  }
  held_[id] = exec;
}

void Bridge::WorkerGone() {
  ForgetWorker();
  QJsonObject gone{{"type", "worker"}, {"name", "gone"}};
  if (!held_unknown_) {
    QJsonArray ids;
    for (const auto& [id, exec] : held_) ids.append(id);
    gone.insert(QStringLiteral("data"), QJsonObject{{"ids", ids}});
  }
  held_.clear();
  held_unknown_ = false;
  (void)Send(gone);
}

void Bridge::ForgetWorker() { Worker::Release(std::move(worker_)); }

bool Bridge::hostLost() {
  EndAll("host_gone");
  reported_ = false;
  const bool running = std::any_of(held_.begin(), held_.end(), [](const auto& h) { return h.second; });
  held_.clear();
  held_unknown_ = false;
  if (worker_) worker_->stop();
  ForgetWorker();
  return running;
}

void Bridge::Flush(std::function<void(bool)> done) {
  const QString token = Hex(16);
  flushes_[token] = std::move(done);
  // A script that could not run, a renderer that is gone or a page whose
  // flush never settles gives no answer: unsaved, once the limit is over.
  QTimer::singleShot(kFlushLimit, this, [this, token] { Flushed(token, false); });
  if (!hooks_.runScript) return;
  hooks_.runScript(FlushScript(flush_event_, token));
}

void Bridge::Flushed(const QString& token, bool ok) {
  auto it = flushes_.find(token);
  if (it == flushes_.end()) return;
  auto then = std::move(it->second);
  flushes_.erase(it);
  then(ok);
}

void Bridge::Quit() {
  if (worker_) worker_->stop();
  ForgetWorker();
}

qint64 Bridge::WorkerPid() const { return worker_ ? worker_->pid() : 0; }

BridgeChannel::BridgeChannel(Bridge* bridge) : QObject(bridge), bridge_(bridge) {
  connect(bridge, &Bridge::replied, this, &BridgeChannel::replied);
  connect(bridge, &Bridge::ticketed, this, &BridgeChannel::ticketed);
}

void BridgeChannel::post(const QString& token, const QString& href, const QJsonValue& message, bool badArgs) {
  bridge_->Post(token, href, message, badArgs);
}

void BridgeChannel::ask(const QString& token, const QString& href, const QJsonValue& message, double length) {
  bridge_->Ask(token, href, message, length);
}

void BridgeChannel::uploadEnded(const QString& token, const QString& code, const QString& message) {
  bridge_->UploadEnded(token, code, message);
}

void BridgeChannel::committed(const QString& href) { bridge_->Committed(href); }

void BridgeChannel::flushed(const QString& token, bool ok) {
  // Answered on the next turn, so that what waits may ask the person.
  QMetaObject::invokeMethod(bridge_, [b = QPointer<Bridge>(bridge_), token, ok] {
    if (b) b->Flushed(token, ok);
  }, Qt::QueuedConnection);
}

}  // namespace fernwick::apphost
