#include "app/apphost/method_rules.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace fernwick::apphost {
namespace {

QJsonObject Args(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(WindowMethodRules, TitleIsTrimmedCutOrTheAppsName) {
  struct Case {
    QJsonObject args;
    QString title;
  } cases[] = {
      {Args(R"({"title":"   "})"), "Notes"},
      {Args(R"({"title":" \n\t Plan \r\n"})"), "Plan"},
      {Args(R"({"title":7})"), "Notes"},
      {QJsonObject{}, "Notes"},
      {QJsonObject{{"title", QString(250, u'x')}}, QString(200, u'x')},
      // A character beyond the first plane counts once and is not split.
      {QJsonObject{{"title", QString(199, u'a') + QString::fromUtf8("\xF0\x9F\x93\x9D") + "b"}},
       QString(199, u'a') + QString::fromUtf8("\xF0\x9F\x93\x9D")},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowTitle(c.args, "Notes"), c.title) << QJsonDocument(c.args).toJson().constData();
}

TEST(WindowMethodRules, BoundsAreFlippedAroundThePrimaryScreen) {
  const QRect primary(0, 0, 1024, 768);
  // A frame 800 × 600 whose top is 50 from the screen's top has its lower
  // edge 118 above the screen's bottom.
  EXPECT_EQ(PageBounds(QRect(100, 50, 800, 600), primary), (Bounds{100, 118, 800, 600}));
  EXPECT_EQ(ScreenFrame(Bounds{100, 118, 800, 600}, primary), QRect(100, 50, 800, 600));
  // A primary screen right of another one: its own corner is the origin.
  const QRect right(1280, 0, 1024, 768);
  EXPECT_EQ(PageBounds(QRect(1290, 700, 300, 100), right), (Bounds{10, -32, 300, 100}));
  EXPECT_EQ(ScreenFrame(Bounds{10, -32, 300, 100}, right), QRect(1290, 700, 300, 100));
}

TEST(WindowMethodRules, NewBoundsTakeNumbersAndClampTheSize) {
  const Bounds now{10, 20, 640, 480};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    QJsonObject args;
    Bounds bounds;
  } cases[] = {
      {Args(R"({"width":50})"), {10, 20, 100, 480}},
      {Args(R"({"width":30000,"height":99.5})"), {10, 20, 20000, 100}},
      {Args(R"({"width":"900","x":-5})"), {-5, 20, 640, 480}},
      {QJsonObject{{"x", inf}, {"y", 7}}, {10, 7, 640, 480}},
      {Args(R"({"x":100,"y":118,"width":800,"height":600})"), {100, 118, 800, 600}},
      {QJsonObject{}, now},
  };
  for (const Case& c : cases) EXPECT_EQ(NewBounds(now, c.args), c.bounds) << QJsonDocument(c.args).toJson().constData();
  // A missing side keeps its value even below the least one.
  EXPECT_EQ(NewBounds(Bounds{0, 0, 50, 40}, Args(R"({"x":1})")), (Bounds{1, 0, 50, 40}));
}

TEST(WindowMethodRules, OnlyDigitsBecomeALauncherCount) {
  struct Case {
    QJsonObject args;
    std::optional<long long> count;
  } cases[] = {
      {Args(R"({"text":"12"})"), 12},
      {Args(R"({"text":"123456789"})"), 12345678},  // its first eight
      {Args(R"({"text":"0"})"), 0},
      {Args(R"({"text":"12a"})"), std::nullopt},
      {Args(R"({"text":"1234567x9"})"), std::nullopt},
      {Args(R"({"text":" 3"})"), std::nullopt},
      {Args(R"({"text":"new"})"), std::nullopt},
      {Args(R"({"text":""})"), std::nullopt},
      {Args(R"({"text":5})"), std::nullopt},
      {QJsonObject{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(BadgeCount(c.args), c.count) << QJsonDocument(c.args).toJson().constData();
}

TEST(WindowMethodRules, APicksArgumentsMakeItsChooser) {
  const ChooserAsk save = PickAsk("saveFile", Args(R"({"suggestedName":"a/b","extensions":["txt"],"title":"Export"})"),
                                  "Notes", "");
  EXPECT_TRUE(save.save);
  EXPECT_FALSE(save.folders);
  EXPECT_EQ(save.name, "a-b");
  EXPECT_TRUE(save.patterns.isEmpty());
  EXPECT_EQ(save.title, "Export");
  EXPECT_EQ(ZenityArgs(save), (QStringList{"zenity", "--file-selection", "--save", "--title=Export", "--filename=a-b"}));
  EXPECT_EQ(PickAsk("saveFile", QJsonObject{{"suggestedName", QString(300, u'n')}}, "Notes", "").name, QString(255, u'n'));

  const ChooserAsk open =
      PickAsk("chooseFile", Args(R"({"extensions":["md","",7,"a b","*","txt"],"keep":true,"title":"x"})"), "Notes", "");
  EXPECT_FALSE(open.folders);
  EXPECT_EQ(open.patterns, (QStringList{"*.md", "*.txt"}));
  EXPECT_EQ(open.title, "Notes keeps access to this file until you remove it in Settings.");
  EXPECT_EQ(ZenityArgs(open),
            (QStringList{"zenity", "--file-selection", "--title=Notes keeps access to this file until you remove it in Settings.",
                         "--file-filter=*.md *.txt | *.md *.txt"}));

  const ChooserAsk folder = PickAsk("chooseFolder", Args(R"({"keep":true})"), "Notes", "");
  EXPECT_TRUE(folder.folders);
  EXPECT_EQ(folder.title, "Notes keeps access to this folder until you remove it in Settings.");
  EXPECT_EQ(ZenityArgs(folder), (QStringList{"zenity", "--file-selection", "--directory",
                                             "--title=Notes keeps access to this folder until you remove it in Settings."}));

  // The core's reason replaces the keep text, cut to 400; a page title to 80.
  EXPECT_EQ(PickAsk("chooseFile", Args(R"({"keep":true})"), "Notes", QString(500, u'r')).title, QString(400, u'r'));
  EXPECT_EQ(PickAsk("chooseFile", QJsonObject{{"title", QString(90, u't')}}, "Notes", "").title, QString(80, u't'));
  EXPECT_EQ(ZenityArgs(PickAsk("chooseFile", {}, "Notes", "")), (QStringList{"zenity", "--file-selection"}));

  // Only the first 32 entries count.
  QJsonArray many;
  for (int i = 0; i < 40; i++) many.append(QStringLiteral("e%1").arg(i));
  const ChooserAsk first = PickAsk("chooseFile", QJsonObject{{"extensions", many}}, "Notes", "");
  ASSERT_EQ(first.patterns.size(), 32);
  EXPECT_EQ(first.patterns.back(), "*.e31");

  ChooserAsk locate;
  locate.folder = "/home/p/notes";
  locate.patterns = {"*.html"};
  locate.filter_name = "HTML";
  EXPECT_EQ(ZenityArgs(locate),
            (QStringList{"zenity", "--file-selection", "--filename=/home/p/notes/", "--file-filter=HTML | *.html"}));
}

}  // namespace
}  // namespace fernwick::apphost
