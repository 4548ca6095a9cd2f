// Powers without a display server's grabs or a session bus (the offscreen
// platform): the answers of each call, and what withdrawing powers and a
// new document undo.
#include "app/apphost/powers.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWindow>

#include <gtest/gtest.h>

namespace fernwick::apphost {
namespace {

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "powers_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return *app;
}

struct Seen {
  std::vector<std::pair<QString, QString>> sent;
  int quits = 0, opens = 0;
  std::optional<QVariantList> menus;
};

class PowersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // A bus that is not there.
    powers_ = std::make_unique<Powers>("0123456789abcdef", "Notes", "",
                                       QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "powers-test-none"));
    Powers::Hooks h;
    h.signal = [this](const QString& n, const QString& id) { seen_.sent.push_back({n, id}); };
    h.quit = [this] { seen_.quits++; };
    h.open = [this] { seen_.opens++; };
    h.pageMenus = [this](const QVariantList& m) { seen_.menus = m; };
    powers_->SetHooks(std::move(h));
  }
  QJsonObject Act(const QString& name, const char* args = "{}") {
    const qsizetype dot = name.indexOf(u'.');
    std::optional<QJsonObject> answer;
    powers_->Act(name.left(dot), name.mid(dot + 1), QJsonDocument::fromJson(args).object(),
                 [&](QJsonObject a) { answer = a; });
    EXPECT_TRUE(answer) << name.toStdString();
    return answer.value_or(QJsonObject{});
  }
  static std::string Text(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

  Seen seen_;
  std::unique_ptr<Powers> powers_;
};

TEST_F(PowersTest, EachCallIsAnswered) {
  struct Case {
    const char* name;
    const char* args;
    const char* answer;
  } cases[] = {
      {"files.readText", "{}", R"({"code":"invalid","ok":false})"},
      {"app.use", "{}", R"({"code":"invalid","ok":false})"},
      {"clipboard.writeText", R"({"text":"copied"})", R"({"ok":true,"value":null})"},
      {"clipboard.readText", "{}", R"({"ok":true,"value":"copied"})"},
      {"clipboard.writeText", R"({"text":5})", R"({"ok":true,"value":null})"},
      {"clipboard.readText", "{}", R"({"ok":true,"value":""})"},
      {"shortcuts.unregister", R"({"id":"s9"})", R"({"ok":true,"value":null})"},
      {"shortcuts.unregisterAll", "{}", R"({"ok":true,"value":null})"},
      {"always-on-top.set", R"({"on":true})", R"({"ok":true,"value":null})"},
      {"menu-bar.set", R"({"title":"Notes","menu":[{"id":"x","label":"X"}],"keepRunning":true})", R"({"ok":true,"value":null})"},
      {"menu-bar.remove", "{}", R"({"ok":true,"value":null})"},
      {"app.setMenu", R"({"sections":"none"})", R"({"ok":true,"value":null})"},
      // No notification service on the bus.
      {"notifications.show", R"({"title":"Hi","tag":"a"})",
       R"({"code":"permission_denied","message":"Notifications are not available on this desktop, so show the message in the app instead.","ok":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(Act(c.name, c.args)), c.answer);
  }
  // Without a tray, keeping running does not hide the window.
  Act("menu-bar.set", R"({"keepRunning":true})");
  EXPECT_FALSE(powers_->KeepRunning());
  EXPECT_TRUE(seen_.sent.empty());
}

TEST_F(PowersTest, ShortcutsThatMayNotBeGlobalAreInvalidAndOthersNeedADisplay) {
  for (const char* text : {"Ctrl+P", "Shift+P", "P", "Ctrl+Alt+F2", "Ctrl+Cmd+K", "Ctrl+Shift+Tab", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Text(Act("shortcuts.register", QJsonDocument(QJsonObject{{"accelerator", text}}).toJson().constData())),
              R"({"code":"invalid","ok":false})");
  }
  // 65 bytes, though it names a shortcut.
  const std::string long_text = "Ctrl+Shift+" + std::string(53, ' ') + "P";
  ASSERT_EQ(long_text.size(), 65u);
  EXPECT_EQ(Act("shortcuts.register", QJsonDocument(QJsonObject{{"accelerator", QString::fromStdString(long_text)}})
                                          .toJson()
                                          .constData())["code"]
                .toString(),
            "invalid");
  // The offscreen platform has no key grabs, as under Wayland.
  const QJsonObject taken = Act("shortcuts.register", R"({"accelerator":"Ctrl+Shift+P"})");
  EXPECT_EQ(taken["code"].toString(), "unavailable");
  EXPECT_EQ(taken["message"].toString(), Powers::kTaken);
  EXPECT_FALSE(powers_->ConsumeUserGesture());
}

TEST_F(PowersTest, PageMenusGoToTheWindowAndANewDocumentTakesThemAway) {
  QJsonArray sections;
  for (int i = 0; i < 6; i++)
    sections.append(QJsonObject{{"label", i == 1 ? "  " : "Menu"},
                                {"items", QJsonArray{QJsonObject{{"id", "q"}, {"label", "Q"}, {"accelerator", "Ctrl+Q"}},
                                                     QJsonObject{{"id", "sq"}, {"label", "SQ"},
                                                                 {"accelerator", "Ctrl+Shift+Q"}}}}});
  Act("app.setMenu", QJsonDocument(QJsonObject{{"sections", sections}}).toJson().constData());
  ASSERT_TRUE(seen_.menus);
  ASSERT_EQ(seen_.menus->size(), 4);
  const QVariantMap second = seen_.menus->at(1).toMap();
  EXPECT_EQ(second["title"].toString(), "Actions");
  const QVariantList items = second["items"].toList();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].toMap()["key"].toString(), "");
  EXPECT_EQ(items[1].toMap()["key"].toString(), "Ctrl+Shift+Q");
  EXPECT_EQ(items[1].toMap()["sequence"].toString(), "Ctrl+Shift+Q");

  powers_->PagePicked("sq");
  ASSERT_EQ(seen_.sent.size(), 1u);
  EXPECT_EQ(seen_.sent[0], (std::pair<QString, QString>{"menu", "sq"}));
  // A page-menu pick is no gesture that may bring the window forward.
  EXPECT_FALSE(powers_->ConsumeUserGesture());

  QWindow window;
  powers_->SetWindow(&window);
  Act("always-on-top.set", R"({"on":true})");
  EXPECT_TRUE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
  Act("always-on-top.set", "{}");
  EXPECT_FALSE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
  Act("always-on-top.set", R"({"on":true})");

  powers_->DropAll();
  EXPECT_TRUE(seen_.menus->isEmpty());
  EXPECT_FALSE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(seen_.opens, 0);
}

TEST_F(PowersTest, AWindowHiddenInTheTrayComesBackOrTheAppQuits) {
  struct Case {
    const char* name;
    std::function<void(Powers&)> end;
    int opens, quits;
  } cases[] = {
      {"the page removes the item", [this](Powers&) { Act("menu-bar.remove"); }, 1, 0},
      {"a new document", [](Powers& p) { p.DropAll(); }, 1, 0},
      {"the core withdraws the tray", [](Powers& p) { p.Drop({"menu-bar"}); }, 0, 1},
      {"the core withdraws other powers", [](Powers& p) { p.Drop({"shortcuts", "always-on-top", "clipboard"}); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_ = {};
    powers_->SetHiddenInTray(true);
    c.end(*powers_);
    EXPECT_EQ(seen_.opens, c.opens);
    EXPECT_EQ(seen_.quits, c.quits);
    powers_->SetHiddenInTray(false);
  }
  // Not hidden: withdrawing the tray does not quit.
  seen_ = {};
  powers_->Drop({"menu-bar"});
  EXPECT_EQ(seen_.quits, 0);
}

}  // namespace
}  // namespace fernwick::apphost
