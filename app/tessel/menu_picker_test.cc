// The kit's menu picker: it shows the entry its owner names, says a choice
// of another entry once and goes on showing its owner's entry, names itself
// for assistive tools without drawing its label, and is disabled without
// entries; its open list in both schemes.
#include <QAccessible>
#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "app/tessel/palette.h"
#include "app/tessel/tessel_testing.h"

namespace fernwick::tessel {
namespace {

using testing::Scene;

// Clicks the middle of item as a person would, once a frame has laid the
// scene out, a little later than the click before.
void click(Scene& s, QQuickItem* item) {
  (void)s.grab();
  QTest::mouseClick(item->window(), Qt::LeftButton, {},
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  QCoreApplication::processEvents();
}

// An entry of the open list, which lies in the window's overlay, once the
// list has been laid out (none within 10 seconds: null).
QQuickItem* entryOf(const Scene& s, const std::string& value) {
  const QString name = QString::fromStdString("pickerEntry-" + value);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::vector<QQuickItem*> todo{s.root()->window()->contentItem()};
    while (!todo.empty()) {
      QQuickItem* i = todo.back();
      todo.pop_back();
      if (i->objectName() == name && i->isVisible() && i->width() > 0) return i;
      for (QQuickItem* c : i->childItems()) todo.push_back(c);
    }
    if (std::chrono::steady_clock::now() >= until) return nullptr;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

TEST(TesselMenuPicker, ShowsItsOwnersEntryAndSaysOnlyAnotherChoice) {
  Scene s("Item { width: 300; height: 200; property var chosen: []; property string current: 'b'\n"
          "  TesselMenuPicker { objectName: 'picker'; x: 10; y: 10; label: 'Speed'\n"
          "    entries: [{value: 'a', text: 'Slow'}, {value: 'b', text: 'Steady'}, {value: 'c', text: 'Fast'}]\n"
          "    current: parent.current\n"
          "    onChosen: value => parent.chosen = parent.chosen.concat([value]) }\n"
          "  TesselMenuPicker { objectName: 'empty'; x: 10; y: 60; label: 'Speed'; current: 'None' } }");
  ASSERT_NE(s.root(), nullptr) << s.errors();
  QQuickItem* picker = s.item("picker");
  auto chosen = [&] { return s.root()->property("chosen").toStringList(); };
  auto open = [&] { return picker->property("popup").value<QObject*>()->property("visible").toBool(); };
  EXPECT_EQ(picker->property("displayText").toString(), "Steady");
  EXPECT_TRUE(picker->isEnabled());
  EXPECT_EQ(picker->width(), 170);

  // The label is for assistive tools only: no drawn text shows it.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(picker)->text(QAccessible::Name), "Speed");
  for (QQuickItem* i : s.items())
    if (i->property("text").isValid() && i != picker) { EXPECT_NE(i->property("text").toString(), "Speed"); }

  struct Case {
    const char* entry;
    QStringList sent;
  };
  // The shown entry says nothing; another one says itself once, and the
  // picker keeps showing its owner's entry until the owner moves it.
  for (const Case& c : {Case{"b", {}}, Case{"c", {"c"}}}) {
    click(s, picker);
    ASSERT_TRUE(open()) << c.entry;
    QQuickItem* entry = entryOf(s, c.entry);
    ASSERT_NE(entry, nullptr) << c.entry;
    click(s, entry);
    EXPECT_FALSE(open()) << c.entry;
    EXPECT_EQ(chosen(), c.sent) << c.entry;
    EXPECT_EQ(picker->property("displayText").toString(), "Steady") << c.entry;
  }
  s.root()->setProperty("current", "c");
  EXPECT_EQ(picker->property("displayText").toString(), "Fast");

  // Without entries: disabled, showing its current text, and a press opens
  // nothing.
  QQuickItem* empty = s.item("empty");
  EXPECT_FALSE(empty->isEnabled());
  EXPECT_EQ(empty->property("displayText").toString(), "None");
  click(s, empty);
  EXPECT_FALSE(empty->property("popup").value<QObject*>()->property("visible").toBool());
}

// The open list in each scheme, written beside the gallery program for
// people to look at: the menu's own colour under the entries, the entry
// shown in the highlight colour as the list opens.
TEST(TesselMenuPicker, TheOpenListIsDrawnLightAndDark) {
  const std::string gallery = TESSEL_GALLERY_BIN;
  const std::string dir = gallery.substr(0, gallery.rfind('/'));
  for (bool dark : {false, true}) {
    Scene s(std::string("TesselRoot { fillsWindow: false; width: 240; height: 150; dark: ") + (dark ? "true" : "false") +
            "\n  TesselMenuPicker { objectName: 'picker'; x: 20; y: 16; label: 'Speed'; current: 'b'\n"
            "    entries: [{value: 'a', text: 'Slow'}, {value: 'b', text: 'Steady'}, {value: 'c', text: 'Fast'}] } }");
    ASSERT_NE(s.root(), nullptr) << s.errors();
    QQuickItem* picker = s.item("picker");
    click(s, picker);
    QQuickItem* fast = entryOf(s, "c");
    QQuickItem* steady = entryOf(s, "b");
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(steady, nullptr);
    const QImage image = s.grab();
    const std::string file = dir + (dark ? "/menu-picker-dark.png" : "/menu-picker-light.png");
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
    auto besideText = [&](QQuickItem* entry) {
      return testing::rgb(image.pixelColor(entry->mapToScene(QPointF(entry->width() - 4, entry->height() / 2)).toPoint()));
    };
    EXPECT_EQ(besideText(fast), testing::rgb(paletteColor(dark, "menuBg"))) << dark;
    EXPECT_EQ(besideText(steady), testing::rgb(paletteColor(dark, "menuHi"))) << dark;
  }
}

}  // namespace
}  // namespace fernwick::tessel
