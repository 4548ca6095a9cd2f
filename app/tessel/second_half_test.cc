// The kit's second half as laid out and drawn: switch, radio, squircle,
// status dot, row and note row placements, the progress bar's fill, the
// shared-folder row's title and sends, and the colours read from pixels.
#include <QQmlProperty>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/tessel/palette.h"
#include "app/tessel/tessel_testing.h"

namespace fernwick::tessel {
namespace {

using testing::rgb;
using testing::Scene;

QPointF at(const Scene& s, QQuickItem* item) { return item->mapToItem(s.root(), QPointF(0, 0)); }
QQuickItem* child(QQuickItem* item, const char* property) { return item->property(property).value<QQuickItem*>(); }

struct Case {
  const char* name;
  std::string qml;
  std::function<void(Scene&)> check;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SecondHalf : public ::testing::TestWithParam<Case> {};

TEST_P(SecondHalf, AsLaidOut) {
  const Case& c = GetParam();
  Scene s(c.qml);
  ASSERT_NE(s.root(), nullptr) << s.errors();
  c.check(s);
}

const Case kCases[] = {
    {"SwitchTrackKnobAndDisabledOpacity",
     "Row { TesselSwitch { objectName: 'on'; checked: true }\n"
     "      TesselSwitch { objectName: 'off' }\n"
     "      TesselSwitch { objectName: 'disabled'; enabled: false } }",
     [](Scene& s) {
       for (const char* n : {"on", "off", "disabled"}) {
         EXPECT_EQ(s.item(n)->width(), 38) << n;
         EXPECT_EQ(s.item(n)->height(), 22) << n;
         EXPECT_EQ(child(s.item(n), "knob")->width(), 18) << n;
         EXPECT_EQ(child(s.item(n), "knob")->height(), 18) << n;
       }
       EXPECT_EQ(child(s.item("on"), "knob")->x(), 18);
       EXPECT_EQ(child(s.item("off"), "knob")->x(), 2);
       EXPECT_DOUBLE_EQ(s.item("disabled")->opacity(), 0.45);
       EXPECT_DOUBLE_EQ(s.item("on")->opacity(), 1);
     }},
    {"RadioMarkAndStatusDot",
     "Row { TesselRadio { objectName: 'radio'; on: true } StatusDot { objectName: 'dot'; kind: 'red' } }",
     [](Scene& s) {
       EXPECT_EQ(s.item("radio")->width(), 15);
       EXPECT_EQ(s.item("radio")->height(), 15);
       EXPECT_EQ(s.item("dot")->width(), 8);
       EXPECT_EQ(s.item("dot")->height(), 8);
     }},
    {"SquircleSizesRadiiAndSymbols",
     "Row { Squircle { objectName: 'regular'; symbol: 'folder' }\n"
     "      Squircle { objectName: 'medium'; size: 'medium'; symbol: 'folder' }\n"
     "      Squircle { objectName: 'large'; size: 'large'; symbol: 'folder' }\n"
     "      Squircle { objectName: 'extraLarge'; size: 'extraLarge'; symbol: 'folder' } }",
     [](Scene& s) {
       struct Size {
         const char* name;
         double side, radius, symbol;
       };
       for (const Size& z : {Size{"regular", 24, 6, 12}, Size{"medium", 28, 7, 13.5}, Size{"large", 32, 8, 15},
                             Size{"extraLarge", 52, 13, 24}}) {
         QQuickItem* tile = s.item(z.name);
         EXPECT_EQ(tile->width(), z.side) << z.name;
         EXPECT_EQ(tile->height(), z.side) << z.name;
         EXPECT_EQ(tile->property("radius").toDouble(), z.radius) << z.name;
         EXPECT_EQ(child(tile, "symbolItem")->width(), z.symbol) << z.name;
       }
     }},
    {"RowTitleAndSubtitleWithAndWithoutLeading",
     "Column { width: 300\n"
     "  TesselRow { objectName: 'plain'; width: 300; title: 'Title'; subtitle: 'Subtitle' }\n"
     "  TesselRow { objectName: 'led'; width: 300; title: 'Title'\n"
     "    leading: Component { Squircle { size: 'regular' } } } }",
     [](Scene& s) {
       QQuickItem* title = child(s.item("plain"), "titleItem");
       QQuickItem* subtitle = child(s.item("plain"), "subtitleItem");
       EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 14);
       EXPECT_EQ(title->property("font").value<QFont>().weight(), QFont::Medium);
       EXPECT_EQ(subtitle->property("font").value<QFont>().pixelSize(), 13);
       EXPECT_DOUBLE_EQ(at(s, title).x(), 14);
       EXPECT_DOUBLE_EQ(at(s, title).y(), 10);
       EXPECT_DOUBLE_EQ(at(s, child(s.item("led"), "titleItem")).x() - at(s, s.item("led")).x(), 14 + 24 + 11);
     }},
    {"NoteRowTextAtTheRowsInsets",
     "Column { width: 300; TesselNoteRow { objectName: 'note'; width: 300; text: 'Nothing here yet' } }",
     [](Scene& s) {
       QQuickItem* label = child(s.item("note"), "label");
       EXPECT_DOUBLE_EQ(at(s, label).x(), 14);
       EXPECT_DOUBLE_EQ(at(s, label).y(), 10);
       EXPECT_DOUBLE_EQ(label->width(), 300 - 28);
     }},
    {"ProgressFillHeldToTheBar",
     "Item { width: 200; height: 10; TesselProgress { objectName: 'bar'; width: 200 } }",
     [](Scene& s) {
       QQuickItem* bar = s.item("bar");
       struct Fill {
         double fraction, width;
       };
       for (const Fill& f : {Fill{0.25, 50}, Fill{-1, 0}, Fill{2, 200}, Fill{1, 200}, Fill{0, 0}}) {
         bar->setProperty("fraction", f.fraction);
         EXPECT_DOUBLE_EQ(child(bar, "fill")->width(), f.width) << f.fraction;
       }
     }},
};

INSTANTIATE_TEST_SUITE_P(Kit, SecondHalf, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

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
  const QPointF o = at(s, item);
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
    EXPECT_EQ(rgb(inkOf(s, child(s.item("note"), "label"), win)), rgb(paletteColor(dark, "muted"))) << "dark " << dark;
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
