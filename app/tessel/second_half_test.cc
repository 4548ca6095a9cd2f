// The kit's second half: the shared-folder row's title and sends, and the
// colours of the radio mark, the note row and the squircle read from
// pixels. Its sizes are in tessel_sizes_test.cc.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/tessel/palette.h"
#include "app/tessel/tessel_testing.h"

namespace fernwick::tessel {
namespace {

using testing::rgb;
using testing::Scene;

QPointF originIn(const Scene& s, QQuickItem* item) { return item->mapToItem(s.root(), QPointF(0, 0)); }
QQuickItem* itemAt(QQuickItem* item, const char* property) { return item->property(property).value<QQuickItem*>(); }

// The shared-folder row: titled after the cleaned service name; a flip
// raises send once with the new position and the switch keeps showing the
// model's value; a disabled switch sends nothing.
TEST(SharedSwitchRow, TitleAndOneSendPerFlip) {
  Scene s("Item { width: 400; height: 80; property var sent: []\n"
          "  property bool on: false; property bool allowed: true\n"
          "  SharedSwitchRow { objectName: 'row'; width: 400\n"
          "    shared: ({ service: 'Drop\\u202Ebox' }); subtitle: 'Asks first'\n"
          "    toggle: ({ value: parent.on, enabled: parent.allowed })\n"
          "    onSend: (on) => parent.sent = parent.sent.concat([on]) } }");
  ASSERT_NE(s.root(), nullptr) << s.errors();
  QQuickItem* row = s.item("row");
  EXPECT_EQ(row->property("title").toString(), "Ask before new code from Dropbox runs");
  QQuickItem* toggle = s.item("sharedSwitch");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->property("text").toString(), row->property("title").toString());
  const QPointF middle = toggle->mapToItem(s.root(), QPointF(toggle->width() / 2, toggle->height() / 2));
  auto sent = [&] { return s.root()->property("sent").toList(); };

  s.click(middle);
  ASSERT_EQ(sent().size(), 1);
  EXPECT_EQ(sent()[0].toBool(), true);
  // The model has not said yes: the switch shows its value, still off.
  EXPECT_FALSE(toggle->property("checked").toBool());
  s.root()->setProperty("on", true);
  EXPECT_TRUE(toggle->property("checked").toBool());

  s.root()->setProperty("allowed", false);
  EXPECT_FALSE(toggle->isEnabled());
  s.click(middle);
  EXPECT_EQ(sent().size(), 1);
}

std::string inSchemeRoot(bool dark, const std::string& body) {
  return std::string("TesselRoot { fillsWindow: false; width: 200; height: 80; dark: ") + (dark ? "true" : "false") +
         "\n" + body + " }";
}

// The most inked pixel of an item: the one farthest from the colour behind
// it (anti-aliased edges lie between the two).
QColor inkOf(Scene& s, QQuickItem* item, const QColor& behind) {
  const QImage image = s.grab();
  const QPointF o = originIn(s, item);
  QColor best = behind;
  int far = -1;
  for (int y = static_cast<int>(o.y()); y < static_cast<int>(o.y() + item->height()); ++y)
    for (int x = static_cast<int>(o.x()); x < static_cast<int>(o.x() + item->width()); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int d = std::abs(c.red() - behind.red()) + std::abs(c.green() - behind.green()) +
                    std::abs(c.blue() - behind.blue());
      if (d > far) far = d, best = c;
    }
  return best;
}

TEST(SecondHalfColors, RadioRingNoteTextAndSquircleInBothSchemes) {
  std::string tops[2];
  for (bool dark : {false, true}) {
    Scene s(inSchemeRoot(dark,
                   "TesselRadio { objectName: 'radio'; x: 4; y: 4; on: true }\n"
                   "TesselNoteRow { objectName: 'note'; x: 30; y: 0; width: 160; text: 'TEE' }\n"
                   "Squircle { objectName: 'tile'; x: 4; y: 24; size: 'extraLarge'; tint: 'cobalt';"
                   " symbol: 'circle.fill' }"));
    ASSERT_NE(s.root(), nullptr) << s.errors();
    const QColor win = paletteColor(dark, "win");
    // The ring is 5 wide: 1.5 in from the mark's left edge lies inside it.
    EXPECT_EQ(rgb(s.pixel(4 + 1, 4 + 7)), "226/145/28") << "dark " << dark;
    EXPECT_EQ(rgb(inkOf(s, itemAt(s.item("note"), "label"), win)), rgb(paletteColor(dark, "muted"))) << "dark " << dark;
    // The tile's top and bottom rows, clear of the symbol, differ; its
    // middle is the symbol in the squircle ink.
    const QColor top = s.pixel(4 + 26, 24 + 2);
    const QColor bottom = s.pixel(4 + 26, 24 + 49);
    EXPECT_NE(rgb(top), rgb(bottom)) << "dark " << dark;
    const QVariantList stops = testing::engine().singletonInstance<QObject*>(qmlTypeId("Tessel", 1, 0, "TesselFixed"))
                                   ->property("squircleCobalt")
                                   .toList();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_NE(stops[0].value<QColor>(), stops[1].value<QColor>());
    EXPECT_EQ(rgb(s.pixel(4 + 26, 24 + 26)), "255/255/255") << "dark " << dark;
    tops[dark] = rgb(top);
  }
  // The gradients are fixed colours: the same in both schemes.
  EXPECT_EQ(tops[0], tops[1]);
}

}  // namespace
}  // namespace fernwick::tessel
