// What the shell's tests share: the window manager over an app model on a
// scripted host, whose loop runs from Qt's event loop and whose clock moves
// only when told, with its defaults in a folder of its own, the snapshots
// of questions it shows and the bodies of the answers it sends; and for
// tests over a live core, finding a window's items and settling loop and Qt.
#pragma once

#include <QCoreApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/appmodel/scripted_host_testing.h"
#include "app/hostwire/host_action.h"
#include "app/launch/app_defaults.h"
#include "app/qtloop/qt_loop.h"
#include "app/screens/shell/window_manager.h"

namespace fernwick::app::screens::testing {

// The item of that name in the window, also one a Repeater made (which has
// no QObject parent of the window's).
inline QQuickItem* FindItem(QQuickWindow* w, const char* name) {
  if (!w) return nullptr;
  std::vector<QQuickItem*> todo{w->contentItem()};
  while (!todo.empty()) {
    QQuickItem* i = todo.back();
    todo.pop_back();
    if (i->objectName() == QLatin1String(name)) return i;
    for (QQuickItem* c : i->childItems()) todo.push_back(c);
  }
  return nullptr;
}

// The text of the item of that name, "<none>" when there is no such item.
inline QString TextOf(QQuickWindow* w, const char* name) {
  QQuickItem* i = FindItem(w, name);
  return i ? i->property("text").toString() : QStringLiteral("<none>");
}

// The request bodies of what the model performed, each with the id "A1".
inline std::vector<std::string> PostedBodies(const std::vector<appmodel::HostAction>& performed) {
  std::vector<std::string> out;
  for (const appmodel::HostAction& a : performed) out.push_back(*hostwire::body("A1", *hostwire::wire(a)));
  return out;
}

// The body of the answer with those args (the JSON object's inside, keys
// sorted), as PostedBodies writes it.
inline std::string AnswerBody(const std::string& args) {
  return R"({"args":{)" + args + R"(},"id":"A1","type":"request.answer"})";
}

// A snapshot holding the questions, each waited on by the item "w-" + id.
inline model::HostSnapshot Holding(const std::vector<model::ProgramRequest>& requests) {
  model::HostSnapshot s;
  for (const model::ProgramRequest& r : requests) {
    s.requests.push_back(r);
    s.waiting.push_back(
        {.id = "w-" + r.id, .kind = model::WaitingItem::Kind::programRequest, .title = "t", .subjectID = r.id});
  }
  return s;
}

// A click in the middle of the item of that name, once that middle lies
// inside the window: a panel grows to new content only after a frame or
// two, and a click below its bottom edge would reach nothing. Waits a
// bounded real time.
inline void PressItem(QQuickWindow* w, const char* name) {
  QPoint middle;
  const bool inside = QTest::qWaitFor([&] {
    QQuickItem* i = FindItem(w, name);
    if (!i || !i->isVisible()) return false;
    middle = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    return QRect(0, 0, w->width(), w->height()).contains(middle);
  }, 20000);
  ASSERT_TRUE(inside) << name << " is not shown inside its window";
  QTest::mouseClick(w, Qt::LeftButton, {}, middle);
}

// Runs loop and Qt's events until pred holds, for at most 30 s of real
// time. Qt's events wait at most a millisecond while the loop waits: a web
// page's load takes hundreds of turns of them, each of which waited up to
// the loop's whole slice when it was 10 ms.
inline bool SettledWithQt(loop::Loop& loop, const std::function<bool()>& pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    loop.RunUntil(pred, std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

// Draws frames of w, settling after each, until its height stays put from
// one to the next: a panel takes the height of its content's wrapped lines
// only once they were laid out for a frame. False when no frame came
// within 10 s.
inline bool LaidOut(QQuickWindow* w, const std::function<void()>& settle) {
  int last = -1;
  for (int frame = 0; frame < 50; ++frame) {
    QSignalSpy swapped(w, &QQuickWindow::frameSwapped);
    w->update();
    if (!swapped.wait(10000)) return false;
    settle();
    if (w->height() == last) return true;
    last = w->height();
  }
  return false;
}

class ShellRig : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fw-shell-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    defaults = std::make_unique<launch::AppDefaults>(dir + "/defaults.json");
    windows = std::make_unique<WindowManager>(rig.model, defaults.get());
    windows->openExternalURL = [this](const std::string& url) { opened.push_back(url); };
    windows->availableArea = [] { return QRect(0, 24, 1280, 776); };
  }
  void TearDown() override {
    windows.reset();
    std::filesystem::remove_all(dir);
  }
  // Runs the model's loop and Qt's events until neither has anything left.
  void settle() {
    for (int round = 0; round < 16; ++round) {
      rig.drain();
      QCoreApplication::processEvents();
    }
  }
  void push(const model::HostSnapshot& s) {
    rig.host->push(s);
    settle();
  }
  void advance(double seconds) {
    rig.advance(seconds);
    settle();
  }
  bool welcomeDone() const { return launch::AppDefaults(defaults->path()).boolean(WindowManager::kWelcomeDoneKey); }
  static QQuickItem* find(QQuickWindow* w, const char* name) { return FindItem(w, name); }
  static bool enabled(QQuickWindow* w, const char* name) {
    QQuickItem* i = find(w, name);
    return i && i->isEnabled();
  }
  static void press(QQuickWindow* w, const char* name) { PressItem(w, name); }
  // Pushes s and shows the question its waiting item of that index waits
  // on: the request panel, null when none opened.
  QQuickWindow* ask(const model::HostSnapshot& s, size_t item = 0) {
    push(s);
    windows->showRequest(s.waiting.at(item));
    settle();
    return windows->requestPanel();
  }
  // Presses the item of that name and settles: the bodies of all the model
  // has performed so far.
  std::vector<std::string> sentAfterPressing(QQuickWindow* w, const char* name) {
    press(w, name);
    settle();
    return PostedBodies(rig.host->performed);
  }

  appmodel::testing::ModelRig rig;
  qtloop::QtLoopDriver driver{qtloop::HooksOf(rig.loop)};
  std::string dir;
  std::unique_ptr<launch::AppDefaults> defaults;
  std::unique_ptr<WindowManager> windows;
  std::vector<std::string> opened;
};

}  // namespace fernwick::app::screens::testing
