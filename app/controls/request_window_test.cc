#include "app/controls/request_window.h"

#include <gtest/gtest.h>

namespace fernwick::app::controls {
namespace {

namespace RW = RequestWindow;

TEST(RequestWindow, AppIDsAndGrantAnswers) {
  EXPECT_TRUE(RW::isAppID("0123456789abcdef"));
  for (const char* id : {"0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0", "0123456789abcdeg", ""})
    EXPECT_FALSE(RW::isAppID(id)) << id;
  for (const char* a : {"deny", "deny-document", "never"}) EXPECT_FALSE(RW::isGrantAnswer(a)) << a;
  for (const char* a : {"allow-once", "choose-file", ""}) EXPECT_TRUE(RW::isGrantAnswer(a)) << a;
}

TEST(RequestWindow, AskingAppFromProgramThenDocument) {
  auto snapshot = [](std::string program, std::string document) {
    model::HostSnapshot s;
    s.waiting = {{.id = "w1", .kind = model::WaitingItem::Kind::programRequest, .title = "t", .subjectID = "r1"},
                 {.id = "w2", .kind = model::WaitingItem::Kind::programRequest, .title = "t"}};
    s.requests.resize(1);
    s.requests[0].id = "r1";
    s.requests[0].kind = model::ProgramRequest::Kind::appPower;
    s.requests[0].document = std::move(document);
    s.requests[0].program = std::move(program);
    s.installedApps.resize(2);
    s.installedApps[0].id = "APP";
    s.installedApps[0].path = "/a/app.html";
    s.installedApps[1].id = "fedcba9876543210";
    s.installedApps[1].path = "/a/app.html";
    return s;
  };
  EXPECT_EQ(RW::askingAppID("w1", snapshot("0123456789abcdef", "/a/app.html")), "0123456789abcdef");
  EXPECT_EQ(RW::askingAppID("w1", snapshot("0123456789ABCDEF", "/a/app.html")), "fedcba9876543210");
  EXPECT_EQ(RW::askingAppID("w1", snapshot("0123456789ABCDEF", "/b/other.html")), std::nullopt);
  EXPECT_EQ(RW::askingAppID("w1", snapshot("python3", "")), std::nullopt);
  EXPECT_EQ(RW::askingAppID("w2", snapshot("0123456789abcdef", "")), std::nullopt);  // no subject
  EXPECT_EQ(RW::askingAppID("w9", snapshot("0123456789abcdef", "")), std::nullopt);
}

TEST(RequestWindow, FirstQualifyingWindowOfTheApp) {
  const ListedWindow good{.pid = 7, .frame = {100, 50, 800, 600}};
  struct Case {
    const char* name;
    std::vector<ListedWindow> windows;
    std::optional<Rect> frame;
  };
  auto with = [&](auto change) {
    ListedWindow w = good;
    change(w);
    return w;
  };
  const std::vector<Case> cases = {
      {"flipped to bottom-left", {good}, Rect{100, 350, 800, 600}},
      {"another process", {with([](ListedWindow& w) { w.pid = 8; })}, std::nullopt},
      {"99 wide", {with([](ListedWindow& w) { w.frame.width = 99; })}, std::nullopt},
      {"99 high", {with([](ListedWindow& w) { w.frame.height = 99; })}, std::nullopt},
      {"transparent", {with([](ListedWindow& w) { w.opacity = 0; })}, std::nullopt},
      {"hidden", {with([](ListedWindow& w) { w.hidden = true; })}, std::nullopt},
      {"other desktop", {with([](ListedWindow& w) { w.onCurrentDesktop = false; })}, std::nullopt},
      {"dock or menu", {with([](ListedWindow& w) { w.normalOrDialog = false; })}, std::nullopt},
      {"the topmost of two",
       {with([](ListedWindow& w) { w.frame = {0, 0, 300, 200}; }), good},
       Rect{0, 800, 300, 200}},
      {"a skipped one above", {with([](ListedWindow& w) { w.hidden = true; }), good}, Rect{100, 350, 800, 600}},
  };
  for (const Case& c : cases) EXPECT_EQ(RW::firstAskingWindowFrame(c.windows, {7}, 1000), c.frame) << c.name;
  EXPECT_EQ(RW::firstAskingWindowFrame({good}, {}, 1000), std::nullopt);
  EXPECT_EQ(RW::firstAskingWindowFrame({good}, {7}, 0), std::nullopt);
}

TEST(RequestWindow, ScreenWithTheLargestOverlap) {
  const Rect left{0, 0, 1000, 800}, right{1000, 0, 1000, 800}, fallback{5, 5, 10, 10};
  EXPECT_EQ(RW::visibleFrame(Rect{900, 100, 300, 300}, {left, right}, fallback), right);
  EXPECT_EQ(RW::visibleFrame(Rect{800, 100, 300, 300}, {left, right}, fallback), left);
  EXPECT_EQ(RW::visibleFrame(Rect{850, 100, 300, 300}, {left, right}, fallback), left);  // a tie
  EXPECT_EQ(RW::visibleFrame(Rect{2000, 100, 300, 300}, {left, right}, fallback), fallback);  // touches only
  EXPECT_EQ(RW::visibleFrame(Rect{5000, 100, 300, 300}, {left, right}, fallback), fallback);
  EXPECT_EQ(RW::visibleFrame(std::nullopt, {left, right}, fallback), fallback);
  EXPECT_EQ(RW::visibleFrame(Rect{0, 0, 10, 10}, {}, fallback), fallback);
}

TEST(RequestWindow, PanelFrame) {
  const Rect screen{0, 0, 2000, 1200};
  struct Case {
    const char* name;
    double w, h;
    std::optional<Rect> asking;
    Rect visible, frame;
  };
  const std::vector<Case> cases = {
      {"over the window", 460, 300, Rect{500.5, 100, 999.5, 800}, screen, {770, 594, 460, 300}},
      {"centred without one", 460, 301, std::nullopt, Rect{0, 40, 1000, 700}, {270, 240, 460, 301}},
      {"half away from zero", 461, 300, std::nullopt, Rect{-1000, 0, 1000, 1000}, {-731, 350, 461, 300}},
      {"pushed left", 460, 300, Rect{1700, 100, 600, 800}, screen, {1540, 594, 460, 300}},
      {"pushed up", 460, 300, Rect{100, 20, 600, 200}, screen, {170, 0, 460, 300}},
      {"wider than the screen", 2400, 300, Rect{100, 100, 600, 800}, screen, {0, 594, 2400, 300}},
      {"taller: cut, its top inside", 460, 1500, Rect{100, 100, 600, 800}, screen, {170, 0, 460, 1200}},
  };
  for (const Case& c : cases) EXPECT_EQ(RW::frame(c.w, c.h, c.asking, c.visible), c.frame) << c.name;
}

}  // namespace
}  // namespace fernwick::app::controls
