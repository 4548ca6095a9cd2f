// The folder history page offscreen over the loopback client and a fake
// shell interface that serves scripted pages: the requests it makes, page
// after page until one has no cursor, the entries in their day cards, the
// empty history, "Show sync log" and the back button; and PNGs of the page
// light and dark.
#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>

#include "app/appmodel/app_model.h"
#include "app/coding/date.h"
#include "app/hostclient/fake_shell_testing.h"
#include "app/hostclient/loopback_client.h"
#include "app/loop/loop.h"
#include "app/model/snapshot_testing.h"
#include "app/qtloop/qt_loop.h"
#include "app/screens/model/model_object.h"
#include "app/screens/settings/settings_testing.h"
#include "app/tessel/color_scheme.h"
#include "app/tessel/engine_setup.h"
#include "lib/base/clock.h"

namespace fernwick::app::screens {
namespace {

using namespace std::chrono_literals;
using hostclient::testing::FakeShell;
using hostclient::testing::SeenRequest;

std::string Entry(const std::string& id, const std::string& at, const std::string& kind, const std::string& path) {
  return R"({"id":")" + id + R"(","at":")" + at + R"(","kind":")" + kind + R"(","path":")" + path + R"("})";
}
std::string Page(const std::vector<std::string>& entries, const std::string& next = "") {
  std::string out = R"({"entries":[)";
  for (size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
  return out + "]" + (next.empty() ? "" : R"(,"next":")" + next + "\"") + "}";
}

class FolderHistoryPageTest : public ::testing::Test {
 protected:
  FolderHistoryPageTest() {
    ::setenv("TZ", "UTC", 1);
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  }
  ~FolderHistoryPageTest() override {
    window.reset();
    face.reset();
  }

  // The page for folder f1 ("Projects") in a window over a model on the
  // loopback client, the core allowing "sync.revealLog" as told; with
  // scrolls, at the top of the scroller that is its viewport, as the
  // settings window has it.
  ::testing::AssertionResult openPage(bool canLog = true, bool sample = false, bool dark = false,
                                      bool scrolls = false) {
    client = hostclient::LoopbackHostClient::Make(loop, shell.port(), std::string(64, 'a'),
                                                  hostclient::NetworkConfiguration::makeEphemeral(),
                                                  [] { return std::string("R1"); });
    model::HostSnapshot s;
    s.folders = {model::testing::FolderOf("f1", "Projects", "~/Projects")};
    s.folders[0].origin = model::FolderOrigin::local();
    s.folders[0].synced = true;
    s.folders[0].onThisMac = true;
    s.host.can["sync.revealLog"] = canLog;
    s.isSample = sample;
    app = appmodel::AppModel::Make(loop, client, s);
    tessel::installTessel(engine);
    face = std::make_unique<ModelObject>(app, engine);
    const std::string qml =
        std::string("import QtQuick\nimport QtQuick.Window\nimport Tessel\nimport Fernwick.Folders\n"
        "Window {\n id: window\n property QtObject appModel\n width: 600\n height: 720\n visible: true\n"
        " TesselRoot {\n  fillsWindow: true\n  Flickable {\n   id: scroller\n   objectName: \"scroller\"\n"
        "   anchors.fill: parent\n   contentHeight: page.implicitHeight + ") +
        (scrolls ? "0" : "48") +
        "\n   FolderHistoryPage {\n    id: page\n    objectName: \"page\"\n    x: 15\n    y: " +
        (scrolls ? "0\n    viewport: scroller" : "24") +
        "\n    width: 570\n    model: window.appModel\n    folderID: \"f1\"\n   }\n  }\n }\n}\n";
    QQmlComponent c(&engine);
    c.setData(QByteArray::fromStdString(qml), QUrl(QStringLiteral("file:///history_test.qml")));
    if (c.isError()) return ::testing::AssertionFailure() << c.errorString().toStdString();
    QObject* made =
        c.createWithInitialProperties({{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(face.get())}});
    window.reset(qobject_cast<QQuickWindow*>(made));
    if (!window) {
      delete made;
      return ::testing::AssertionFailure() << c.errorString().toStdString();
    }
    if (const int id = qmlTypeId("Tessel", 1, 0, "TesselScheme"); id >= 0)
      if (auto* scheme = engine.singletonInstance<tessel::TesselScheme*>(id)) scheme->setDark(dark);
    return ::testing::AssertionSuccess();
  }
  // Runs Qt's events (and so the loop) until done, for at most 20 seconds.
  bool until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      loop.RunUntil([] { return true; }, 1ms);
    }
    return true;
  }
  // Runs events a little longer, for what should not happen.
  void settle() {
    for (int i = 0; i < 30; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      loop.RunUntil([] { return false; }, 2ms);
    }
    if (window) window->grabWindow();
  }
  QQuickItem* item(const QString& name) { return testing::Find(window->contentItem(), name); }
  bool shown(const QString& name) {
    QQuickItem* i = item(name);
    for (QQuickItem* up = i; up; up = up->parentItem())
      if (!up->isVisible()) return false;
    return i != nullptr;
  }
  std::string text(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString().toStdString() : "<none: " + name.toStdString() + ">";
  }
  // The titles of a day's rows, in order.
  std::vector<std::string> rows(int day) {
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
      QQuickItem* r = item(QStringLiteral("entry-%1-%2").arg(day).arg(i));
      if (!r) return out;
      out.push_back(testing::Find(r, "entryTitle")->property("text").toString().toStdString());
    }
  }
  std::string dayTitle(int day) {
    QQuickItem* d = item(QStringLiteral("day-%1").arg(day));
    return d ? testing::Find(d, "dayTitle")->property("text").toString().toStdString() : "<no day>";
  }
  size_t historyAsks() { return shell.Count("/shell/v1/folders/"); }
  void click(QQuickItem* i) {
    ASSERT_NE(i, nullptr);
    window->grabWindow();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    settle();
  }

  FakeShell shell;
  base::FakeClock clock;
  loop::Loop loop{clock};
  qtloop::QtLoopDriver driver{qtloop::HooksOf(loop)};
  std::shared_ptr<hostclient::LoopbackHostClient> client;
  std::shared_ptr<appmodel::AppModel> app;
  QQmlEngine engine;
  std::unique_ptr<ModelObject> face;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(FolderHistoryPageTest, PagesFollowTheirCursorsIntoDayCardsUntilOneHasNone) {
  const std::string now = coding::WriteDate(std::chrono::system_clock::now());
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
    if (s.target == "/shell/v1/folders/f1/history") {
      // The first page waits until the test has looked at the page.
      std::unique_lock lk(mu);
      cv.wait_for(lk, 20s, [&] { return release; });
      return FakeShell::Reply(w, 200,
                              Page({Entry("1", now, "uploaded", "notes.html"), Entry("2", now, "settled", "notes.html"),
                                    Entry("x", now, "archived", "old.html")},
                                   "c1"));
    }
    if (s.target == "/shell/v1/folders/f1/history?before=c1")
      return FakeShell::Reply(w, 200,
                              Page({Entry("2", now, "settled", "notes.html"),
                                    Entry("3", "2025-03-01T09:30:00Z", "downloaded", "a/b.html"),
                                    Entry("4", "2025-03-01T08:05:00Z", "conflict", "c.html")},
                                   "c2"));
    if (s.target == "/shell/v1/folders/f1/history?before=c2")
      return FakeShell::Reply(w, 200,
                              Page({Entry("5", "2025-03-01T07:00:00Z", "renamed", "d.html"),
                                    Entry("5", "2025-03-01T07:00:00Z", "renamed", "d.html"),
                                    Entry("6", "2025-02-27T10:00:00Z", "removed", "e.html")}));
    FakeShell::Reply(w, 404, "{}");
  });
  ASSERT_TRUE(openPage());
  ASSERT_TRUE(shell.WaitCount("/shell/v1/folders/", 1));
  settle();
  // Only the header until the first page comes.
  EXPECT_EQ(text("title"), "Folder history \u00b7 Projects");
  EXPECT_TRUE(shown("back"));
  EXPECT_TRUE(shown("showLog"));
  EXPECT_FALSE(shown("empty"));
  EXPECT_EQ(item("day-0"), nullptr);
  {
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();

  // Without a scroll, each page brings the next until one has no cursor.
  ASSERT_TRUE(until([&] { return item("entry-2-0") != nullptr; }));
  settle();
  std::vector<std::string> targets;
  for (const SeenRequest& s : shell.Seen())
    if (s.target.starts_with("/shell/v1/folders/")) targets.push_back(s.method + " " + s.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"GET /shell/v1/folders/f1/history",
                                               "GET /shell/v1/folders/f1/history?before=c1",
                                               "GET /shell/v1/folders/f1/history?before=c2"}));
  EXPECT_EQ(dayTitle(0), "Today");
  EXPECT_EQ(rows(0), (std::vector<std::string>{"Uploaded notes.html", "Settled a conflict in notes.html"}));
  // A day split over two pages stays one card; a repeated id is listed once.
  EXPECT_EQ(dayTitle(1), "Mar 1, 2025");
  EXPECT_EQ(rows(1), (std::vector<std::string>{"Downloaded a/b.html", "Conflict in c.html", "Renamed d.html"}));
  // The card goes on under the row its second page ended with.
  EXPECT_FALSE(item("entry-1-1")->property("last").toBool());
  EXPECT_TRUE(item("entry-1-2")->property("last").toBool());
  EXPECT_TRUE(item("entry-1-0")->property("first").toBool());
  EXPECT_EQ(dayTitle(2), "Feb 27, 2025");
  EXPECT_EQ(rows(2), (std::vector<std::string>{"Removed e.html"}));
  EXPECT_EQ(item("day-3"), nullptr);
  QQuickItem* first = item("entry-1-0");
  EXPECT_EQ(testing::Find(first, "time")->property("text").toString(), "9:30 AM");
  EXPECT_FALSE(testing::Find(first, "detail")->isVisible());
  EXPECT_EQ(testing::Find(first, "symbol")->property("name").toString(), "arrow.down.circle");
  EXPECT_EQ(testing::Find(item("entry-0-1"), "symbol")->property("name").toString(), "arrow.triangle.merge");
  EXPECT_EQ(testing::Find(item("entry-1-1"), "symbol")->property("name").toString(), "exclamationmark.triangle");
  EXPECT_EQ(testing::Find(item("entry-2-0"), "symbol")->property("name").toString(), "trash");
  EXPECT_FALSE(shown("empty"));
  window->grabWindow().save(QStringLiteral(FW_SHOTS_DIR "/folder-history-light.png"));
}

TEST_F(FolderHistoryPageTest, AnEmptyOrFailedHistorySaysNothingHasSynced) {
  for (const char* answer : {"empty", "refused"}) {
    const bool empty = std::string(answer) == "empty";
    shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest&) {
      if (empty) return FakeShell::Reply(w, 200, Page({}));
      FakeShell::Reply(w, 500, R"({"error":{"code":"host-error","message":"no"}})");
    });
    ASSERT_TRUE(openPage());
    ASSERT_TRUE(until([&] { return shown("empty"); })) << answer;
    EXPECT_EQ(text("empty"), "Nothing has synced in this folder yet.") << answer;
    EXPECT_EQ(item("day-0"), nullptr) << answer;
    window.reset();
  }
}

TEST_F(FolderHistoryPageTest, ShowSyncLogAsksTheCoreOrNotesInSampleModeAndBackOpensThePane) {
  shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
    if (s.target.starts_with("/shell/v1/folders/")) return FakeShell::Reply(w, 200, Page({}));
    FakeShell::Reply(w, 200, R"({"id":"R1","state":"done"})");
  });
  ASSERT_TRUE(openPage(false));
  ASSERT_TRUE(until([&] { return shown("empty"); }));
  EXPECT_FALSE(shown("showLog"));
  window.reset();

  ASSERT_TRUE(openPage(true));
  ASSERT_TRUE(until([&] { return shown("empty"); }));
  ASSERT_TRUE(shown("showLog"));
  EXPECT_EQ(text("showLog"), "Show sync log");
  click(item("showLog"));
  ASSERT_TRUE(shell.WaitCount("/shell/v1/actions", 1));
  // The action's POST, whatever the page asked after it.
  std::string posted;
  for (const auto& s : shell.Seen())
    if (s.method == "POST" && s.target == "/shell/v1/actions") posted = s.body;
  EXPECT_EQ(posted, R"({"id":"R1","type":"sync.revealLog"})");
  click(item("back"));
  EXPECT_EQ(app->route(), model::SettingsRoute::pane(model::SettingsPane::folders));
  window.reset();

  ASSERT_TRUE(openPage(false, true));
  ASSERT_TRUE(until([&] { return shown("empty"); }));
  ASSERT_TRUE(shown("showLog"));
  const size_t actions = shell.Count("/shell/v1/actions");
  click(item("showLog"));
  EXPECT_EQ(app->note().value_or(""), "Build 1: this would open the sync log.");
  EXPECT_EQ(shell.Count("/shell/v1/actions"), actions);
}

// A long history in the scroller makes only the rows in view while its
// pages keep coming without a scroll; scrolled to its end, the last entry
// is drawn there, in view, and no page more is asked for.
TEST_F(FolderHistoryPageTest, ALongHistoryMakesOnlyTheRowsInViewAndItsEndShowsTheLastEntry) {
  constexpr int kPages = 20, kPerPage = 30, kPerDay = 100;
  shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
    const std::string base = "/shell/v1/folders/f1/history";
    int p = -1;
    if (s.target == base) p = 0;
    else if (s.target.starts_with(base + "?before=c")) p = std::atoi(s.target.c_str() + base.size() + 9);
    if (p < 0 || p >= kPages) return FakeShell::Reply(w, 404, "{}");
    std::vector<std::string> entries;
    for (int i = 0; i < kPerPage; ++i) {
      const int n = p * kPerPage + i, minute = 1439 - (n % kPerDay) * 14;
      char at[32];
      std::snprintf(at, sizeof at, "2024-05-%02dT%02d:%02d:00Z", 28 - n / kPerDay, minute / 60, minute % 60);
      entries.push_back(Entry("e" + std::to_string(n), at, "uploaded", "page-" + std::to_string(n) + ".html"));
    }
    FakeShell::Reply(w, 200, Page(entries, p + 1 < kPages ? "c" + std::to_string(p + 1) : ""));
  });
  ASSERT_TRUE(openPage(true, false, false, true));
  ASSERT_TRUE(until([&] { return historyAsks() == kPages; })) << historyAsks();
  settle();
  EXPECT_EQ(historyAsks(), static_cast<size_t>(kPages));
  const auto made = [&] {
    std::set<std::string> out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (i->objectName().startsWith(QStringLiteral("entry-"))) out.insert(i->objectName().toStdString());
      for (QQuickItem* c : i->childItems()) walk(c);
    };
    walk(window->contentItem());
    return out;
  };
  std::set<std::string> first = made();
  EXPECT_TRUE(first.count("entry-0-0") && first.count("entry-0-5")) << first.size();
  EXPECT_FALSE(first.count("entry-5-99"));
  EXPECT_LT(first.size(), 40u);
  EXPECT_EQ(dayTitle(0), "May 28, 2024");

  QQuickItem* scroller = item("scroller");
  ASSERT_NE(scroller, nullptr);
  for (int i = 0; i < 30; ++i) {
    const double end = scroller->property("contentHeight").toDouble() - scroller->height();
    if (i > 0 && scroller->property("contentY").toDouble() == end) break;
    scroller->setProperty("contentY", end);
    window->grabWindow();
  }
  const std::set<std::string> last = made();
  EXPECT_TRUE(last.count("entry-5-99")) << last.size();
  EXPECT_FALSE(last.count("entry-0-0"));
  EXPECT_LT(last.size(), 40u);
  QQuickItem* row = item("entry-5-99");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(testing::Find(row, "entryTitle")->property("text").toString(), "Uploaded page-599.html");
  const QRectF at = row->mapRectToItem(scroller, QRectF(0, 0, row->width(), row->height()));
  EXPECT_GE(at.top(), 0);
  EXPECT_LE(at.bottom(), scroller->height() + 1);
  settle();
  EXPECT_EQ(historyAsks(), static_cast<size_t>(kPages));
  window->grabWindow().save(QStringLiteral(FW_SHOTS_DIR "/folder-history-end-light.png"));
}

TEST_F(FolderHistoryPageTest, PictureOfThePageDark) {
  const std::string now = coding::WriteDate(std::chrono::system_clock::now());
  shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest&) {
    FakeShell::Reply(w, 200,
                     Page({Entry("1", now, "uploaded", "notes.html"), Entry("2", now, "settled", "notes.html"),
                           Entry("3", "2025-03-01T09:30:00Z", "downloaded", "a/b.html"),
                           Entry("4", "2025-03-01T08:05:00Z", "conflict", "c.html"),
                           Entry("5", "2025-03-01T07:00:00Z", "renamed", "d.html"),
                           Entry("6", "2025-02-27T10:00:00Z", "removed", "e.html")}));
  });
  ASSERT_TRUE(openPage(true, false, true));
  ASSERT_TRUE(until([&] { return item("entry-2-0") != nullptr; }));
  settle();
  window->grabWindow().save(QStringLiteral(FW_SHOTS_DIR "/folder-history-dark.png"));
}

}  // namespace
}  // namespace fernwick::app::screens
