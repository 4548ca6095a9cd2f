#include "app/apphost/bridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace fernwick::apphost {
namespace {

// The bridge with hooks of the test's own: the frames it writes, the page
// scripts it runs and the reloads it asks for are kept; the replies are
// kept by relay token.
class PageBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    bridge_ = std::make_unique<Bridge>();
    bridge_->SetOrigin("http://notes.localhost:4545");
    Bridge::Hooks h;
    h.send = [this](const QByteArray& line) {
      frames_.push_back(line.toStdString());
      return link_up_;
    };
    h.connected = [this] { return link_up_; };
    h.recentInput = [] { return true; };
    h.isDocument = [](const QUrl& u) { return u.path() == "/notes.html"; };
    h.currentUrl = [this] { return shown_; };
    h.reloadFromOrigin = [this] { reloads_++; };
    h.checkedReload = [this] { checked_reloads_++; };
    h.runScript = [this](const QString& s) { scripts_.push_back(s.toStdString()); };
    bridge_->SetHooks(std::move(h));
    QObject::connect(bridge_.get(), &Bridge::replied, [this](const QString& token, const QString& reply) {
      replies_[token.toStdString()] = reply.toStdString();
    });
  }
  // Posts message (JSON text) from the top page at href as call token.
  std::string Post(const std::string& token, const std::string& message,
                   const std::string& href = "http://notes.localhost:4545/notes.html", bool bad_args = false) {
    bridge_->Post(QString::fromStdString(token), QString::fromStdString(href), QString::fromStdString(message), bad_args);
    return replies_.contains(token) ? replies_[token] : "";
  }
  void Load(const std::string& served = "0123456789abcdef0123456789abcdef") {
    const QUrl url("http://notes.localhost:4545/notes.html");
    bridge_->Requested(url, QString::fromStdString(served));
    bridge_->Committed(url.toString());
  }
  bool Heard(const std::string& frame) {
    return bridge_->heard(QJsonDocument::fromJson(QByteArray::fromStdString(frame)).object());
  }
  // Makes the bridge's worker a shell script of body, in a folder of its
  // own; gives the folder (the test removes it).
  std::string WorkerScript(const std::string& name, const std::string& body) {
    const std::string dir = QDir::tempPath().toStdString() + "/" + name + "-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string program = dir + "/worker";
    std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    bridge_->SetWorkerPath(program);
    return dir;
  }

  static inline int argc_ = 1;
  static inline char arg0_[] = "bridge_test";
  static inline char* argv_[] = {arg0_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
  std::unique_ptr<Bridge> bridge_;
  QUrl shown_{"http://notes.localhost:4545/notes.html"};
  bool link_up_ = true;
  std::vector<std::string> frames_, scripts_;
  std::map<std::string, std::string> replies_;
  int reloads_ = 0;
  int checked_reloads_ = 0;
};

constexpr char kUse[] = R"({"id":"a","power":"app","method":"use","args":{}})";

TEST_F(PageBridge, BeforeTheFirstCommitACallIsHostGoneThenItGoesToTheCore) {
  EXPECT_EQ(Post("t1", kUse), R"({"code":"host_gone","ok":false})");
  Load();
  EXPECT_EQ(frames_.back(), R"({"id":"1","served":"0123456789abcdef0123456789abcdef","type":"page"})");
  EXPECT_EQ(Post("t2", kUse), "");
  EXPECT_EQ(frames_.back(), R"({"args":{},"id":"1.a","method":"use","power":"app","type":"call","user":true})");
  EXPECT_TRUE(Heard(R"({"type":"reply","id":"1.a","ok":true,"value":{"platform":"linux"}})"));
  EXPECT_EQ(replies_["t2"], R"({"ok":true,"value":{"platform":"linux"}})");
  // A failure without a code reaches the page as io_error.
  Post("t3", kUse);
  EXPECT_TRUE(Heard(R"({"type":"reply","id":"1.a","ok":false})"));
  EXPECT_EQ(replies_["t3"], R"({"code":"io_error","message":"","ok":false,"url":""})");
}

TEST_F(PageBridge, TheOriginTheDocumentAndTheShape) {
  Load();
  EXPECT_EQ(Post("o", kUse, "http://other.localhost:4545/notes.html"), R"({"code":"permission_denied","ok":false})");
  shown_ = QUrl("http://notes.localhost:4545/elsewhere.html");
  EXPECT_EQ(Post("d", kUse), R"({"code":"permission_denied","ok":false})");
  shown_ = QUrl("http://notes.localhost:4545/notes.html");
  EXPECT_EQ(Post("b", kUse, "http://notes.localhost:4545/notes.html", true), R"({"code":"invalid","ok":false})");
  EXPECT_EQ(Post("n", "[1]"), R"({"code":"invalid","ok":false})");
  // A cancel is answered at once; its frame goes only for a call in flight.
  const size_t before = frames_.size();
  EXPECT_EQ(Post("c", R"({"cancel":"a"})"), R"({"ok":true})");
  EXPECT_EQ(frames_.size(), before);
  Post("a", kUse);
  EXPECT_EQ(Post("c2", R"({"cancel":"a"})"), R"({"ok":true})");
  EXPECT_EQ(frames_.back(), R"({"id":"1.a","type":"cancel"})");
  // A cancel that is no text is a call message.
  EXPECT_EQ(Post("c3", R"({"cancel":1})"), R"({"code":"invalid","ok":false})");
}

TEST_F(PageBridge, SizesByMethod) {
  Load();
  auto args = [](size_t bytes, const char* method) {
    // {"text":"…"} is 11 bytes besides the text.
    return QString(R"({"id":"%1","power":"files","method":"%2","args":{"text":"%3"}})")
        .arg(QString::number(bytes), QString::fromLatin1(method), QString(static_cast<qsizetype>(bytes - 11), u'x'))
        .toStdString();
  };
  EXPECT_EQ(Post("1", args(1048577, "read")), R"({"code":"too_large","ok":false})");
  EXPECT_EQ(Post("2", args(1048576, "read")), "");
  EXPECT_EQ(Post("3", args(23068672, "writeText")), "");
  EXPECT_EQ(Post("4", args(23068673, "writeText")), R"({"code":"too_large","ok":false})");
}

// The call frame carries the page's args as they were given, whatever
// they hold, and reads as the whole frame encoded at once.
TEST_F(PageBridge, TheCallFrameCarriesTheArgsAsGiven) {
  Load();
  const std::vector<std::string> cases = {
      R"({})",
      R"({"text":"plain"})",
      R"({"text":"quote \" backslash \\ slash / line\nfeed tab\t \u0001 \u001f"})",
      R"({"text":"é ü 中文 😀 \u2028"})",
      R"({"handle":"h1","text":"a","n":[1,2.5,-3,1e300,0],"o":{"z":null,"a":true,"m":{"x":[]}}})",
      R"({"":"empty key","args":"a member named args","user":false})",
  };
  int n = 0;
  for (const std::string& args : cases) {
    const std::string id = "c" + std::to_string(n++);
    ASSERT_EQ(Post("t" + id, R"({"id":")" + id + R"(","power":"files","method":"writeText","args":)" + args + "}"), "")
        << args;
    const QJsonObject given = QJsonDocument::fromJson(QByteArray::fromStdString(args)).object();
    const QJsonObject whole{{"type", "call"}, {"id", QString::fromStdString("1." + id)}, {"power", "files"},
                            {"method", "writeText"}, {"args", given}, {"user", true}};
    EXPECT_EQ(frames_.back(), QJsonDocument(whole).toJson(QJsonDocument::Compact).toStdString()) << args;
    const QJsonObject frame = QJsonDocument::fromJson(QByteArray::fromStdString(frames_.back())).object();
    EXPECT_EQ(frame.value("args").toObject(), given) << args;
    EXPECT_TRUE(Heard(R"({"type":"reply","id":"1.)" + id + R"(","ok":true})"));
  }
}

// Large args: the window asks the core for a ticket with the checks of any
// call, hands the ticket to the page, and ends the call with the core's
// reply, its refusal or the page's report of a refused post.
TEST_F(PageBridge, LargeArgsGoByATicketTheCoreGives) {
  std::vector<std::tuple<std::string, std::string, std::string>> tickets;  // token, url, ticket
  QObject::connect(bridge_.get(), &Bridge::ticketed, [&](const QString& t, const QString& url, const QString& ticket) {
    tickets.emplace_back(t.toStdString(), url.toStdString(), ticket.toStdString());
  });
  const QString doc = "http://notes.localhost:4545/notes.html";
  auto ask = [&](const std::string& token, const std::string& message, double length) {
    bridge_->Ask(QString::fromStdString(token), doc,
                 QJsonDocument::fromJson(QByteArray::fromStdString(message)).object(), length);
    return replies_.contains(token) ? replies_[token] : "";
  };
  const std::string write = R"({"id":"w","power":"files","method":"writeText"})";
  EXPECT_EQ(ask("t0", write, 1 << 20), R"({"code":"host_gone","ok":false})");
  Load();
  // The asking frame, then the ticket on to the page.
  ASSERT_EQ(ask("t1", write, 1 << 20), "");
  EXPECT_EQ(frames_.back(),
            R"({"data":23068672,"id":"1.w","method":"writeText","power":"files","type":"upload","user":true})");
  EXPECT_TRUE(Heard(R"({"type":"upload","id":"1.w","ok":true,"name":"00ff","url":"/_/window-upload"})"));
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets.back(), std::make_tuple(std::string("t1"), std::string("/_/window-upload"), std::string("00ff")));
  // The same id again while it is in flight, and too many bytes for the call.
  EXPECT_EQ(ask("t2", write, 10), R"({"code":"invalid","ok":false})");
  EXPECT_EQ(ask("t3", R"({"id":"x","power":"files","method":"writeText"})", 22 * 1048576 + 1),
            R"({"code":"too_large","ok":false})");
  EXPECT_EQ(ask("t4", R"({"id":"x","power":"files","method":"list"})", 1048577),
            R"({"code":"too_large","ok":false})");
  EXPECT_EQ(ask("t5", R"({"id":"bad id!","power":"files","method":"writeText"})", 10), R"({"code":"invalid","ok":false})");
  // The call's reply comes from the core as any call's.
  EXPECT_TRUE(Heard(R"({"type":"reply","id":"1.w","ok":true,"value":{"bytes":3}})"));
  EXPECT_EQ(replies_["t1"], R"({"ok":true,"value":{"bytes":3}})");

  // The core refuses the ticket: the call ends with its code and text.
  ASSERT_EQ(ask("t6", R"({"id":"b","power":"files","method":"writeText"})", 300000), "");
  EXPECT_TRUE(Heard(R"({"type":"upload","id":"1.b","code":"busy","message":"Wait."})"));
  EXPECT_EQ(replies_["t6"], R"({"code":"busy","message":"Wait.","ok":false})");
  EXPECT_EQ(tickets.size(), 1u);

  // The page's post was refused: the call ends with the code (any other
  // text is "io_error"), and the core is told to drop it.
  struct Ended {
    std::string code, message, reply;
  };
  for (const Ended& e : std::vector<Ended>{
           {"permission_denied", "Expired.", R"({"code":"permission_denied","message":"Expired.","ok":false})"},
           {"too_large", "", R"({"code":"too_large","ok":false})"},
           {"<b>", "Text.", R"({"code":"io_error","ok":false})"},
           {"", "", R"({"code":"io_error","ok":false})"},
           {"invalid", std::string(1200, 'm'), R"({"code":"invalid","message":")" + std::string(1000, 'm') +
                                                   R"(","ok":false})"}}) {
    replies_.clear();
    ASSERT_EQ(ask("t7", R"({"id":"p","power":"files","method":"writeText"})", 300000), "");
    bridge_->UploadEnded("t7", QString::fromStdString(e.code), QString::fromStdString(e.message));
    EXPECT_EQ(replies_["t7"], e.reply);
    EXPECT_EQ(frames_[frames_.size() - 2], R"({"id":"1.p","name":"cancel","type":"upload"})");
    EXPECT_EQ(frames_.back(), R"({"id":"1.p","type":"cancel"})");
    bridge_->UploadEnded("t7", "busy", "");  // once ended, nothing more
    EXPECT_EQ(frames_.back(), R"({"id":"1.p","type":"cancel"})");
  }

  // The page cancels while it posts: the core drops the ticket too.
  ASSERT_EQ(ask("t8", R"({"id":"c","power":"files","method":"writeText"})", 300000), "");
  EXPECT_EQ(Post("t9", R"({"cancel":"c"})"), R"({"ok":true})");
  EXPECT_EQ(frames_[frames_.size() - 2], R"({"id":"1.c","type":"cancel"})");
  EXPECT_EQ(frames_.back(), R"({"id":"1.c","name":"cancel","type":"upload"})");
  // A commit ends it; a late ticket is not handed on.
  Load();
  EXPECT_EQ(replies_["t8"], R"({"code":"stopped","ok":false})");
  EXPECT_TRUE(Heard(R"({"type":"upload","id":"1.c","ok":true,"name":"00ff","url":"/_/window-upload"})"));
  EXPECT_EQ(tickets.size(), 1u);

  // Uploads of one window go one after the other: the next is asked for
  // once the one before it ended; a waiting one's cancel ends it here.
  ASSERT_EQ(ask("u1", R"({"id":"u1","power":"files","method":"writeText"})", 300000), "");
  ASSERT_EQ(ask("u2", R"({"id":"u2","power":"files","method":"writeText"})", 300000), "");
  ASSERT_EQ(ask("u3", R"({"id":"u3","power":"files","method":"writeText"})", 300000), "");
  EXPECT_EQ(frames_.back(),
            R"({"data":23068672,"id":"2.u1","method":"writeText","power":"files","type":"upload","user":true})");
  EXPECT_EQ(Post("t11", R"({"cancel":"u2"})"), R"({"ok":true})");
  EXPECT_EQ(replies_["u2"], R"({"code":"stopped","ok":false})");
  EXPECT_EQ(frames_.back(), R"({"id":"2.u2","type":"cancel"})");
  EXPECT_TRUE(Heard(R"({"type":"reply","id":"2.u1","ok":true,"value":{"bytes":3}})"));
  EXPECT_EQ(frames_.back(),
            R"({"data":23068672,"id":"2.u3","method":"writeText","power":"files","type":"upload","user":true})");
  EXPECT_TRUE(Heard(R"({"type":"upload","id":"2.u3","ok":true,"name":"00ee","url":"/_/window-upload"})"));
  EXPECT_EQ(std::get<0>(tickets.back()), "u3");
  EXPECT_TRUE(Heard(R"({"type":"reply","id":"2.u3","ok":true,"value":{"bytes":3}})"));

  // A call the window carries out itself comes by the channel after all.
  const size_t sent = frames_.size();
  for (const char* message : {R"({"id":"s","power":"files","method":"saveFile"})",
                             R"({"id":"s","power":"app","method":"setTitle"})",
                             R"({"id":"s","power":"notifications","method":"show"})"}) {
    replies_.clear();
    EXPECT_EQ(ask("t10", message, 300000), "") << message;
    EXPECT_EQ(tickets.back(), std::make_tuple(std::string("t10"), std::string(), std::string())) << message;
  }
  EXPECT_EQ(frames_.size(), sent);
}

TEST_F(PageBridge, ACommitEndsTheCallsAndALateReplyIsDropped) {
  Load();
  for (int i = 0; i < 8; i++) Post("t" + std::to_string(i), QString(kUse).replace("\"a\"", QString("\"c%1\"").arg(i)).toStdString());
  EXPECT_EQ(Post("t8", R"({"id":"c8","power":"app","method":"use"})"), R"({"code":"busy","ok":false})");
  Load("ffffffffffffffffffffffffffffffff");
  for (int i = 0; i < 8; i++) EXPECT_EQ(replies_["t" + std::to_string(i)], R"({"code":"stopped","ok":false})");
  EXPECT_EQ(frames_.back(), R"({"id":"2","served":"ffffffffffffffffffffffffffffffff","type":"page"})");
  replies_.clear();
  EXPECT_TRUE(Heard(R"({"type":"reply","id":"1.c0","ok":true})"));
  EXPECT_TRUE(replies_.empty());
  // An event of a call not in flight raises nothing.
  Post("n", kUse);
  EXPECT_TRUE(Heard(R"({"type":"event","id":"2.x","name":"text","data":"hi"})"));
  EXPECT_TRUE(scripts_.empty());
  EXPECT_TRUE(Heard(R"({"type":"event","id":"2.a","name":"text"})"));
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_NE(scripts_[0].find(R"(\"data\":null,\"id\":\"a\",\"kind\":\"event\",\"name\":\"text\")"), std::string::npos)
      << scripts_[0];
}

// A native reply goes to what the window carries out itself: the
// choosers, the window's own powers and its methods; anything else, or a
// method of a window that is gone, is "invalid".
TEST_F(PageBridge, ANativeReplyIsCarriedOutByTheWindow) {
  std::vector<std::string> picks, acts, methods;
  std::function<void(QJsonObject)> act_done;
  int dropped_all = 0;
  std::vector<QStringList> drops;
  bool window = true;
  Bridge::Hooks h;
  h.send = [this](const QByteArray& line) {
    frames_.push_back(line.toStdString());
    return true;
  };
  h.connected = [] { return true; };
  h.isDocument = [](const QUrl& u) { return u.path() == "/notes.html"; };
  h.currentUrl = [this] { return shown_; };
  h.runScript = [](const QString&) {};
  h.pick = [&](const QString& key, const QString& method, const QJsonObject& args, const QString& refusal) {
    picks.push_back((key + " " + method + " " + QJsonDocument(args).toJson(QJsonDocument::Compact) + " " + refusal)
                        .toStdString());
  };
  h.act = [&](const QString& power, const QString& method, const QJsonObject&, std::function<void(QJsonObject)> done) {
    acts.push_back((power + "." + method).toStdString());
    act_done = std::move(done);
  };
  h.windowMethod = [&](const QString& method, const QJsonObject&) -> std::optional<QJsonObject> {
    methods.push_back(method.toStdString());
    if (!window) return std::nullopt;
    return QJsonObject{{"ok", true}, {"value", QJsonValue::Null}};
  };
  h.drop = [&](const QStringList& powers) { drops.push_back(powers); };
  h.dropAll = [&] { dropped_all++; };
  bridge_->SetHooks(std::move(h));
  Load();
  EXPECT_EQ(dropped_all, 1);
  auto call = [&](const char* id, const char* power, const char* method) {
    Post(std::string("t") + id,
         QString(R"({"id":"%1","power":"%2","method":"%3","args":{"n":1}})").arg(id, power, method).toStdString());
  };
  call("p", "files", "saveFile");
  EXPECT_TRUE(Heard(R"({"type":"reply","id":"1.p","native":true,"ok":true,"message":"not there"})"));
  EXPECT_EQ(picks, std::vector<std::string>{R"(1.p saveFile {"n":1} not there)"});
  EXPECT_FALSE(replies_.contains("tp"));
  EXPECT_TRUE(bridge_->inFlight("1.p"));
  bridge_->end("1.p", {{"ok", false}, {"code", "busy"}});
  EXPECT_EQ(replies_["tp"], R"({"code":"busy","ok":false})");

  call("s", "app", "setTitle");
  EXPECT_TRUE(Heard(R"({"type":"reply","id":"1.s","native":true,"ok":true})"));
  EXPECT_EQ(replies_["ts"], R"({"ok":true,"value":null})");
  window = false;
  call("g", "app", "getBounds");
  EXPECT_TRUE(Heard(R"({"type":"reply","id":"1.g","native":true,"ok":true})"));
  EXPECT_EQ(replies_["tg"], R"({"code":"invalid","ok":false})");
  EXPECT_EQ(methods, (std::vector<std::string>{"setTitle", "getBounds"}));

  for (const auto& [id, power, method] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"f", "files", "read"}, {"u", "app", "use"}, {"k", "shortcuts", "list"}}) {
    call(id, power, method);
    EXPECT_TRUE(Heard(QString(R"({"type":"reply","id":"1.%1","native":true,"ok":true})").arg(id).toStdString()));
    EXPECT_EQ(replies_[std::string("t") + id], R"({"code":"invalid","ok":false})") << power << "." << method;
  }

  // A power's answer ends its call; one that comes after a new page is
  // dropped.
  call("n", "notifications", "show");
  EXPECT_TRUE(Heard(R"({"type":"reply","id":"1.n","native":true,"ok":true})"));
  ASSERT_EQ(acts, std::vector<std::string>{"notifications.show"});
  EXPECT_FALSE(replies_.contains("tn"));
  act_done({{"ok", true}, {"value", QJsonValue::Null}});
  EXPECT_EQ(replies_["tn"], R"({"ok":true,"value":null})");
  call("m", "menu-bar", "set");
  EXPECT_TRUE(Heard(R"({"type":"reply","id":"1.m","native":true,"ok":true})"));
  Load("ffffffffffffffffffffffffffffffff");
  EXPECT_EQ(dropped_all, 2);
  EXPECT_EQ(replies_["tm"], R"({"code":"stopped","ok":false})");
  replies_.clear();
  act_done({{"ok", true}, {"value", QJsonValue::Null}});
  EXPECT_TRUE(replies_.empty());

  EXPECT_TRUE(Heard(R"({"type":"push","name":"revoke","powers":["menu-bar","shortcuts"]})"));
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], (QStringList{"menu-bar", "shortcuts"}));
}

TEST_F(PageBridge, FramesItLeavesAndPushes) {
  EXPECT_FALSE(Heard(R"({"type":"push","name":"focus"})"));
  EXPECT_FALSE(Heard(R"({"type":"push"})"));
  EXPECT_FALSE(Heard(R"({"type":"flushed"})"));
  EXPECT_FALSE(Heard(R"({"name":"reload"})"));
  EXPECT_TRUE(Heard(R"({"type":"push","name":"revoke","powers":["shortcuts",3]})"));
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_NE(scripts_[0].find(R"({\"kind\":\"revoke\",\"powers\":[\"shortcuts\"]})"), std::string::npos) << scripts_[0];
  // The core's reload asks the page to save first.
  EXPECT_TRUE(Heard(R"({"type":"push","name":"reload"})"));
  EXPECT_EQ(checked_reloads_, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(checked_reloads_, 1);
  EXPECT_EQ(reloads_, 0);
}

// The token the flush script was given to report with.
std::string FlushToken(const std::string& script) {
  const size_t at = script.find("T = \"");
  if (at == std::string::npos) return "";
  return script.substr(at + 5, 32);
}

TEST_F(PageBridge, AFlushEndsWithItsOwnReportOnceOrUnsavedAfterItsLimit) {
  std::vector<bool> ended;
  bridge_->Flush([&](bool ok) { ended.push_back(ok); });
  bridge_->Flush([&](bool ok) { ended.push_back(ok); });
  ASSERT_EQ(scripts_.size(), 2u);
  const std::string first = FlushToken(scripts_[0]), second = FlushToken(scripts_[1]);
  ASSERT_EQ(first.size(), 32u) << scripts_[0];
  EXPECT_NE(first, second);
  EXPECT_NE(scripts_[0].find("timeoutMs: 4000"), std::string::npos);
  // A report of no flush, and the second report of one, change nothing.
  bridge_->Flushed("nothing", true);
  bridge_->Flushed(QString::fromStdString(second), false);
  bridge_->Flushed(QString::fromStdString(second), true);
  EXPECT_EQ(ended, (std::vector<bool>{false}));
  // The first never answers: unsaved once its limit is over.
  QEventLoop loop;
  QTimer::singleShot(Bridge::kFlushLimit + std::chrono::seconds(2), &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(ended, (std::vector<bool>{false, false}));
  bridge_->Flushed(QString::fromStdString(first), true);
  EXPECT_EQ(ended.size(), 2u);
}

TEST_F(PageBridge, ADocumentWithoutItsOwnRequestIsReloadedOnceInTenSeconds) {
  Load();
  const int before = reloads_;
  bridge_->Committed("http://notes.localhost:4545/notes.html");
  EXPECT_EQ(frames_.back(), R"({"id":"2","served":"","type":"page"})");
  EXPECT_EQ(reloads_, before + 1);
  bridge_->Committed("http://notes.localhost:4545/notes.html#x");
  EXPECT_EQ(reloads_, before + 1);
  // Another page of the origin is not reloaded; a request's fragment does
  // not count.
  bridge_->Requested(QUrl("http://notes.localhost:4545/notes.html#top"), "abababababababababababababababab");
  bridge_->Committed("http://notes.localhost:4545/notes.html");
  EXPECT_EQ(frames_.back(), R"({"id":"4","served":"abababababababababababababababab","type":"page"})");
}

TEST_F(PageBridge, ALostLinkEndsCallsAndTheNextCallsUntilACommit) {
  Load();
  Post("a", kUse);
  bridge_->hostLost();
  EXPECT_EQ(replies_["a"], R"({"code":"host_gone","ok":false})");
  EXPECT_EQ(Post("b", R"({"id":"b","power":"app","method":"use"})"), R"({"code":"host_gone","ok":false})");
  // A call frame that is not written ends the call.
  Load();
  link_up_ = false;
  frames_.clear();
  EXPECT_EQ(Post("c", R"({"id":"c","power":"app","method":"use"})"), R"({"code":"host_gone","ok":false})");
}

TEST_F(PageBridge, AWorkerThatCannotStartIsGone) {
  Load();
  EXPECT_TRUE(Heard(R"({"type":"worker","data":{"id":"x","op":"exec"}})"));
  EXPECT_EQ(frames_.back(), R"({"data":{"ids":["x"]},"name":"gone","type":"worker"})");
  bridge_->SetWorkerPath("fernwick-host");
  frames_.clear();
  EXPECT_TRUE(Heard(R"({"type":"worker","data":{"id":"x","op":"exec"}})"));
  EXPECT_EQ(frames_, std::vector<std::string>{R"({"data":{"ids":["x"]},"name":"gone","type":"worker"})"});
  // An operation without an id: the core hears of no id, so all its
  // requests end.
  frames_.clear();
  EXPECT_TRUE(Heard(R"({"type":"worker","data":{"op":"exec"}})"));
  EXPECT_EQ(frames_, std::vector<std::string>{R"({"name":"gone","type":"worker"})"});
  // What is no object is not relayed.
  frames_.clear();
  EXPECT_TRUE(Heard(R"({"type":"worker","data":[1]})"));
  EXPECT_TRUE(frames_.empty());
}

// A worker that ended before its end reached the window: the next line is
// not lost on it, but starts the next worker, and the core hears that only
// what the first one held is gone.
TEST_F(PageBridge, AWorkerThatEndedUnheardGivesWayToTheNext) {
  Load();
  const std::string dir = WorkerScript("bridge-ended", "exit 0");
  ASSERT_TRUE(bridge_->heardWorkerLine(R"({"type":"worker","data":{"id":"a1","op":"exec"}})"));
  const qint64 first = bridge_->WorkerPid();
  ASSERT_GT(first, 0);
  // Ended (a zombie, or reaped already), and no event of it handled yet.
  auto ended = [first] {
    std::ifstream stat("/proc/" + std::to_string(first) + "/stat");
    if (!stat) return true;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
  };
  for (int i = 0; i < 6000 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ended());
  frames_.clear();
  ASSERT_TRUE(bridge_->heardWorkerLine(R"({"type":"worker","data":{"id":"b1","op":"fs"}})"));
  EXPECT_EQ(frames_, std::vector<std::string>{R"({"data":{"ids":["a1"]},"name":"gone","type":"worker"})"});
  EXPECT_NE(bridge_->WorkerPid(), first);
  EXPECT_GT(bridge_->WorkerPid(), 0);
  // The second ends as well, holding b1 alone.
  QElapsedTimer t;
  t.start();
  while (frames_.size() < 2 && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(frames_[1], R"({"data":{"ids":["b1"]},"name":"gone","type":"worker"})");
  EXPECT_FALSE(bridge_->hostLost());
  std::filesystem::remove_all(dir);
}

// A worker frame as the core writes it goes to the worker as it came (the
// worker here writes each line back); any other shape is left to heard().
TEST_F(PageBridge, AWorkerLineAsTheCoreWritesItGoesToTheWorkerAsItCame) {
  Load();
  const std::string dir = WorkerScript("bridge-worker", "exec cat");
  const std::vector<std::pair<std::string, bool>> lines = {
      {R"({"type":"worker","data":{"id":"x1","op":"fs","fs":{"call":"write","data":"QUJD}\"{","n":[1,{}]}}})", true},
      {R"({"type":"worker","data":{"op":"fs","id":"x2"}})", false},
      {R"({"type":"worker","data":{"id":"x3","op":"fs"},"code":"x"})", false},
      {R"({"type":"worker","data":{"id":"x\u0034","op":"fs"}})", false},
      {R"({"type":"worker","data":{"id":"x5","op":"fs","s":"open}})", false},
      {R"({"type":"reply","id":"1.a","ok":true})", false},
      {R"({"type":"worker","data":{"id":"e1","op":"exec","exec":{"argv":["true"]}}})", true},
  };
  std::vector<std::string> relayed;
  for (const auto& [line, taken] : lines) {
    EXPECT_EQ(bridge_->heardWorkerLine(line), taken) << line;
    if (taken) relayed.push_back(line.substr(24, line.size() - 25));
  }
  frames_.clear();
  QElapsedTimer t;
  t.start();
  while (frames_.size() < relayed.size() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(frames_.size(), relayed.size());
  for (size_t i = 0; i < relayed.size(); ++i) {
    const QJsonObject back = QJsonDocument::fromJson(QByteArray::fromStdString(frames_[i])).object();
    EXPECT_EQ(back.value("type"), "worker");
    EXPECT_EQ(back.value("data").toObject(), QJsonDocument::fromJson(QByteArray::fromStdString(relayed[i])).object())
        << relayed[i];
  }
  // The command run of "e1" counts as going.
  EXPECT_TRUE(bridge_->hostLost());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fernwick::apphost
