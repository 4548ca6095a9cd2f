// The find bar offscreen: typing searches forwards, Return too, Shift+Return
// backwards, Escape and Done close it, and the catalogue's find screen with
// nothing found as PNGs, light and dark, beside the test.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/tessel/color_scheme.h"
#include "app/tessel/engine_setup.h"

Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickWebPlugin)
Q_IMPORT_QML_PLUGIN(FernwickFindPlugin)

namespace fernwick::app::webwindow {
namespace {

// The screen in a window of its own, the kit's scheme dark or light.
class FindScreenWindow {
 public:
  explicit FindScreenWindow(bool dark) {
    tessel::installTessel(engine_);
    QQmlComponent c(&engine_);
    c.setData("import QtQuick\nimport QtQuick.Window\nimport Tessel\nimport Fernwick.Web\n"
              "Window { width: 720; height: 300; visible: true; color: Tessel.palette.win\n"
              "  property alias screen: s\n"
              "  FindScreen { id: s; anchors.fill: parent; findText: 'zzz'; status: Strings.SafariWindow.findNone } }\n",
              QUrl(QStringLiteral("file:///find_screen.qml")));
    window_.reset(qobject_cast<QQuickWindow*>(c.create()));
    errors_ = c.errorString().toStdString();
    if (const int id = qmlTypeId("Tessel", 1, 0, "TesselScheme"); id >= 0)
      engine_.singletonInstance<tessel::TesselScheme*>(id)->setDark(dark);
  }
  QQuickWindow* window() const { return window_.get(); }
  const std::string& errors() const { return errors_; }
  QQuickItem* find(const char* name) const { return window_->findChild<QQuickItem*>(name); }

 private:
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::string errors_;
};

TEST(FindBar, TypingAndItsKeysSearchAndEscapeCloses) {
  FindScreenWindow w(false);
  ASSERT_NE(w.window(), nullptr) << w.errors();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window()));
  QQuickItem* bar = w.find("findBar");
  ASSERT_NE(bar, nullptr);
  QQuickItem* field = w.find("findField");
  ASSERT_NE(field, nullptr);
  // The bar's signals, heard through a QML handler of the test's own.
  QQmlComponent listen(qmlEngine(bar));
  listen.setData("import QtQml\nQtObject { property var bar; property var heard: []; property int closed: 0\n"
                 "  property Connections on: Connections { target: bar\n"
                 "    function onFind(text, backwards) { heard.push(text + (backwards ? '<' : '>')) }\n"
                 "    function onDone() { closed++ } } }\n",
                 QUrl(QStringLiteral("file:///listen.qml")));
  std::unique_ptr<QObject> ear(listen.createWithInitialProperties({{"bar", QVariant::fromValue<QObject*>(bar)}}));
  ASSERT_NE(ear, nullptr) << listen.errorString().toStdString();
  field->setProperty("text", "");
  field->forceActiveFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
  for (char ch : std::string("ox")) QTest::keyClick(w.window(), ch);
  QTest::keyClick(w.window(), Qt::Key_Return);
  QTest::keyClick(w.window(), Qt::Key_Return, Qt::ShiftModifier);
  QMetaObject::invokeMethod(w.find("findPrevious"), "clicked");
  QTest::keyClick(w.window(), Qt::Key_Escape);
  QMetaObject::invokeMethod(w.find("findDone"), "clicked");
  EXPECT_EQ(ear->property("heard").toStringList(), (QStringList{"o>", "ox>", "ox>", "ox<", "ox<"}));
  EXPECT_EQ(ear->property("closed").toInt(), 2);
  // Clearing the field searches for nothing, which clears the status.
  field->setProperty("text", "ox");
  QTest::keyClick(w.window(), Qt::Key_Backspace);
  QTest::keyClick(w.window(), Qt::Key_Backspace);
  EXPECT_EQ(ear->property("heard").toStringList().last(), ">");
}

TEST(FindBar, TheScreenWithNothingFoundLightAndDark) {
  for (bool dark : {false, true}) {
    FindScreenWindow w(dark);
    ASSERT_NE(w.window(), nullptr) << w.errors();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window()));
    EXPECT_EQ(w.find("findStatus")->property("text").toString(), "No matches");
    EXPECT_EQ(w.find("findField")->property("text").toString(), "zzz");
    const QImage image = w.window()->grabWindow();
    ASSERT_FALSE(image.isNull());
    // The bar's own colour, the kit's side colour of the scheme.
    const QColor barColour = image.pixelColor(image.width() - 3, 30);
    EXPECT_EQ(barColour, dark ? QColor(26, 28, 34) : QColor(237, 234, 226)) << dark;
    const std::string file = std::string(FW_SHOTS_DIR) + "/web-find-" + (dark ? "dark" : "light") + ".png";
    EXPECT_TRUE(image.save(QString::fromStdString(file))) << file;
  }
}

// The item of that name among the window's items, open popups included.
QQuickItem* ItemNamed(QQuickWindow* w, const char* name) {
  std::vector<QQuickItem*> todo{w->contentItem()};
  while (!todo.empty()) {
    QQuickItem* i = todo.back();
    todo.pop_back();
    if (i->objectName() == name) return i;
    for (QQuickItem* c : i->childItems()) todo.push_back(c);
  }
  return nullptr;
}

// The menu bar: a menu drops its items, a disabled one cannot be picked and
// a picked one gives its name.
TEST(WebMenuBar, APickedItemGivesItsNameAndADisabledOneNothing) {
  QQmlEngine engine;
  tessel::installTessel(engine);
  QQmlComponent c(&engine);
  c.setData("import QtQuick\nimport QtQuick.Window\nimport Fernwick.Web\n"
            "Window { width: 400; height: 300; visible: true\n"
            "  property var picked: []\n"
            "  WebMenuBar { objectName: 'bar'; width: parent.width; height: implicitHeight\n"
            "    menus: [{ title: 'File', items: [{ name: 'copyAddress', title: 'Copy Address', enabled: false },\n"
            "                                     { name: '' }, { name: 'print', title: 'Print' }] }]\n"
            "    onAct: name => picked.push(name) } }\n",
            QUrl(QStringLiteral("file:///menu.qml")));
  std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow*>(c.create()));
  ASSERT_NE(w, nullptr) << c.errorString().toStdString();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  QQuickItem* title = ItemNamed(w.get(), "menu0");
  ASSERT_NE(title, nullptr);
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, title->mapToScene(QPointF(5, 5)).toPoint());
  QQuickItem* copy = nullptr;
  QQuickItem* print = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    copy = ItemNamed(w.get(), "item_copyAddress");
    print = ItemNamed(w.get(), "item_print");
    return copy && print && print->isVisible();
  }));
  EXPECT_FALSE(copy->isEnabled());
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, copy->mapToScene(QPointF(20, 10)).toPoint());
  EXPECT_TRUE(w->property("picked").toStringList().isEmpty());
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, print->mapToScene(QPointF(20, 10)).toPoint());
  EXPECT_EQ(w->property("picked").toStringList(), QStringList{"print"});
}

// A page's panel: OK alone for an alert, OK then Cancel otherwise; Return
// and Escape press the button they belong to; a prompt's field holds the
// text and follows what is typed.
TEST(PagePanel, KeysPressTheirButtonsAndAPromptsFieldTakesTheTyping) {
  QQmlEngine engine;
  tessel::installTessel(engine);
  struct Case {
    const char* kind;
    Qt::Key key;
    int pressed;
    int buttons;
  };
  for (const Case& k : {Case{"alert", Qt::Key_Return, 0, 1}, Case{"alert", Qt::Key_Escape, 0, 1},
                        Case{"confirm", Qt::Key_Return, 0, 2}, Case{"confirm", Qt::Key_Escape, 1, 2},
                        Case{"prompt", Qt::Key_Return, 0, 2}, Case{"prompt", Qt::Key_Escape, 1, 2}}) {
    QQmlComponent c(&engine);
    c.setData(QByteArray("import QtQuick\nimport QtQuick.Window\nimport Fernwick.Web\n"
                         "Window { width: 410; height: 240; visible: true\n"
                         "  property int heard: -1\n"
                         "  PagePanelContent { objectName: 'panel'; kind: '") +
                  k.kind + "'; message: 'Name?'; text: 'x'; onPressed: (i) => heard = i } }\n",
              QUrl(QStringLiteral("file:///panel.qml")));
    std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow*>(c.create()));
    ASSERT_NE(w, nullptr) << c.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QObject* panel = w->findChild<QObject*>("panel");
    EXPECT_EQ(panel->property("buttons").toList().size(), k.buttons) << k.kind;
    auto* field = w->findChild<QQuickItem*>("panelField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->isVisible(), std::string(k.kind) == "prompt");
    if (field->isVisible()) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
      QTest::keyClick(w.get(), 'y');
      EXPECT_EQ(panel->property("text").toString(), "xy");
    }
    QTest::keyClick(w.get(), k.key);
    EXPECT_EQ(w->property("heard").toInt(), k.pressed) << k.kind << " " << k.key;
  }
}

}  // namespace
}  // namespace fernwick::app::webwindow

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
