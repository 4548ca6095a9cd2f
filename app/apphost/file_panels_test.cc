#include "app/apphost/file_panels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QWindow>

#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/apphost/bridge.h"

namespace fernwick::apphost {
namespace {

// The choosers of picks on a bridge whose frames the test keeps, where no
// chooser can be shown (no session bus, no zenity on PATH): each one ends
// at once as cancelled.
class PickChoosers : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/fernwick-test-bus", 1);
    ::setenv("PATH", "/nonexistent/fernwick-test-bin", 1);
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    window_ = std::make_unique<QWindow>();
    bridge_ = std::make_unique<Bridge>();
    bridge_->SetOrigin("http://notes.localhost:4545");
    panels_ = std::make_unique<FilePanels>(bridge_.get(), [this] { return has_window_ ? window_.get() : nullptr; },
                                           "Notes");
    Bridge::Hooks h;
    h.send = [this](const QByteArray& line) {
      if (QJsonDocument::fromJson(line).object().value("type") == "native") natives_.push_back(line.toStdString());
      return link_up_;
    };
    h.connected = [] { return true; };
    h.isDocument = [](const QUrl& u) { return u.path() == "/notes.html"; };
    h.currentUrl = [] { return QUrl("http://notes.localhost:4545/notes.html"); };
    h.runScript = [](const QString&) {};
    h.pick = [this](const QString& key, const QString& method, const QJsonObject& args, const QString& refusal) {
      panels_->Pick(key, method, args, refusal);
    };
    bridge_->SetHooks(std::move(h));
    QObject::connect(bridge_.get(), &Bridge::replied, [this](const QString& token, const QString& reply) {
      replies_[token.toStdString()] = reply.toStdString();
    });
    const QUrl url("http://notes.localhost:4545/notes.html");
    bridge_->Requested(url, "0123456789abcdef0123456789abcdef");
    bridge_->Committed(url.toString());
  }
  void TearDown() override {
    panels_.reset();
    bridge_.reset();
    window_.reset();
    app_.reset();
  }
  // A pick the core allowed: the call id, then its native reply.
  void Pick(const char* id, const char* method) {
    bridge_->Post(QString("t") + id, "http://notes.localhost:4545/notes.html",
                  QString(R"({"id":"%1","power":"files","method":"%2","args":{}})").arg(id, method), false);
    bridge_->heard(QJsonDocument::fromJson(QString(R"({"type":"reply","id":"1.%1","ok":true,"native":true})").arg(id).toUtf8())
                       .object());
  }
  // The event loop goes on until the chooser has ended.
  bool Ended() {
    QElapsedTimer t;
    t.start();
    while (panels_->open() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !panels_->open();
  }

  static inline int argc_ = 1;
  static inline char arg0_[] = "file_panels_test";
  static inline char* argv_[] = {arg0_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
  std::unique_ptr<QWindow> window_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<FilePanels> panels_;
  bool has_window_ = true, link_up_ = true;
  std::vector<std::string> natives_;
  std::map<std::string, std::string> replies_;
};

TEST_F(PickChoosers, OneChooserAtATimeAndItsEndGoesToTheCore) {
  Pick("a", "chooseFile");
  EXPECT_TRUE(panels_->open());
  // A second pick while the first is open is busy; the first goes on.
  Pick("b", "saveFile");
  EXPECT_EQ(replies_["tb"], R"({"code":"busy","ok":false})");
  ASSERT_TRUE(Ended());
  EXPECT_EQ(natives_, std::vector<std::string>{R"({"id":"1.a","type":"native","value":null})"});
  // The call waits for the core's last word.
  EXPECT_TRUE(bridge_->inFlight("1.a"));
  EXPECT_FALSE(replies_.contains("ta"));

  // A call that ended while its chooser was open gets no frame.
  Pick("c", "chooseFolder");
  bridge_->end("1.c", {{"ok", false}, {"code", "stopped"}});
  ASSERT_TRUE(Ended());
  EXPECT_EQ(natives_.size(), 1u);

  // A frame that could not be written ends the call.
  link_up_ = false;
  Pick("d", "chooseFile");
  ASSERT_TRUE(Ended());
  EXPECT_EQ(replies_["td"], R"({"code":"host_gone","ok":false})");

  // Without a window there is nothing to show a chooser on.
  link_up_ = true;
  has_window_ = false;
  Pick("e", "chooseFile");
  EXPECT_FALSE(panels_->open());
  EXPECT_EQ(replies_["te"], R"({"code":"busy","ok":false})");
}

}  // namespace
}  // namespace fernwick::apphost
