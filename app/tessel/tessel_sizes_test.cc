// Sizes and placements of the kit's controls, read from the laid-out items.
#include <QQmlProperty>

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "app/tessel/tessel_testing.h"

namespace fernwick::tessel {
namespace {

using testing::Scene;

// x of an item in the scene's root.
double xIn(const Scene& s, QQuickItem* item) { return item->mapToItem(s.root(), QPointF(0, 0)).x(); }
double yIn(const Scene& s, QQuickItem* item) { return item->mapToItem(s.root(), QPointF(0, 0)).y(); }
QQuickItem* label(QQuickItem* item) { return item->property("label").value<QQuickItem*>(); }
QQuickItem* child(QQuickItem* item, const char* property) { return item->property(property).value<QQuickItem*>(); }
QPointF pointIn(const Scene& s, QQuickItem* item) { return item->mapToItem(s.root(), QPointF(0, 0)); }

struct SizeCase {
  const char* name;
  std::string qml;
  std::function<void(Scene&)> check;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, AsLaidOut) {
  const SizeCase& c = GetParam();
  Scene s(c.qml);
  ASSERT_NE(s.root(), nullptr) << s.errors();
  c.check(s);
}

const SizeCase kSizes[] = {
    {"BadgeOfOneDigit",
     "Row { TesselBadge { objectName: 'zero'; count: 0 } TesselBadge { objectName: 'seven'; count: 7 } }",
     [](Scene& s) {
       for (const char* n : {"zero", "seven"}) {
         EXPECT_EQ(s.item(n)->width(), 20) << n;
         EXPECT_EQ(s.item(n)->height(), 19) << n;
       }
       EXPECT_EQ(label(s.item("zero"))->property("text").toString(), "0");
     }},
    {"BadgeOfFiveDigitsKeepsSixEachSide", "TesselBadge { count: 12345 }",
     [](Scene& s) {
       QQuickItem* b = s.root();
       QQuickItem* t = label(b);
       EXPECT_EQ(t->property("text").toString(), "12345");
       EXPECT_GT(b->width(), 20);
       EXPECT_DOUBLE_EQ(t->x(), 6);
       EXPECT_DOUBLE_EQ(b->width() - t->x() - t->width(), 6);
     }},
    {"CheckBesideLargeText",
     "Row { Text { font.pixelSize: 30; text: 'Large' } TesselCheck { objectName: 'c'; on: true } }",
     [](Scene& s) {
       EXPECT_EQ(s.item("c")->width(), 16);
       EXPECT_EQ(s.item("c")->height(), 16);
     }},
    {"BackButtonSquareAndOneRunPerClick",
     "Item { width: 60; height: 60; property int runs: 0\n"
     "  TesselBackButton { objectName: 'b'; x: 10; y: 10; onClicked: parent.runs++ } }",
     [](Scene& s) {
       QQuickItem* b = s.item("b");
       EXPECT_EQ(b->width(), 27);
       EXPECT_EQ(b->height(), 27);
       // The corner of the square answers too, not only its chevron.
       s.click(QPointF(12, 12));
       EXPECT_EQ(s.root()->property("runs").toInt(), 1);
     }},
    {"DialogColumnAndTrailingButtons",
     "TesselDialog { title: 'Rename'; dialogWidth: 460\n"
     "  TesselLead { objectName: 'lead'; text: 'A paragraph that explains the sheet.' }\n"
     "  buttons: [ TesselButton { objectName: 'cancel'; text: 'Cancel' },\n"
     "             TesselButton { objectName: 'ok'; kind: 'primary'; text: 'Rename' } ] }",
     [](Scene& s) {
       EXPECT_EQ(s.root()->width(), 460);
       QQuickItem* lead = s.item("lead");
       EXPECT_DOUBLE_EQ(lead->width(), 416);
       EXPECT_DOUBLE_EQ(xIn(s, lead), 22);
       QQuickItem* cancel = s.item("cancel");
       QQuickItem* ok = s.item("ok");
       EXPECT_DOUBLE_EQ(xIn(s, ok) - (xIn(s, cancel) + cancel->width()), 8);
       EXPECT_DOUBLE_EQ(460 - (xIn(s, ok) + ok->width()), 22);
     }},
    {"DialogLongTitleWrapsAtItsWidth",
     "TesselDialog { title: 'A title long enough that it cannot fit on the one line of a sheet 460 wide'\n"
     "  dialogWidth: 460 }",
     [](Scene& s) {
       EXPECT_EQ(s.root()->width(), 460);
       EXPECT_GT(s.root()->height(), 16 + 20 + 18 + 2 * 16);
     }},
    {"AlertBoxWidthAndBlankIcon",
     "TesselAlertBox { title: 'Add this folder?'; message: 'It becomes served.'\n"
     "  buttons: [ TesselButton { text: 'Cancel' } ] }",
     [](Scene& s) {
       EXPECT_EQ(s.root()->width(), 410);
       QQuickItem* icon = nullptr;
       for (QQuickItem* i : s.root()->findChildren<QQuickItem*>())
         if (QString::fromLatin1(i->metaObject()->className()).startsWith("TesselAppIcon")) icon = i;
       ASSERT_NE(icon, nullptr);
       EXPECT_EQ(icon->width(), 48);
       EXPECT_EQ(icon->height(), 48);
       EXPECT_DOUBLE_EQ(xIn(s, icon), (410 - 48) / 2.0);
     }},
    {"FieldControlAndNoteLineUp",
     "ColumnLayout { width: 416\n"
     "  TesselField { label: 'Name'; TesselInput { objectName: 'control'; text: 'notes' } }\n"
     "  TesselFieldNote { objectName: 'note'; text: 'Letters and digits.' } }",
     [](Scene& s) {
       EXPECT_DOUBLE_EQ(xIn(s, s.item("control")), 88);
       EXPECT_DOUBLE_EQ(xIn(s, label(s.item("note"))), 88);
       EXPECT_DOUBLE_EQ(label(s.item("note"))->width(), 416 - 88);
     }},
    {"GroupTitleInset",
     "ColumnLayout { width: 300; TesselGroupTitle { objectName: 't'; text: 'Cards' } }",
     [](Scene& s) {
       QQuickItem* t = s.item("t");
       EXPECT_DOUBLE_EQ(xIn(s, label(t)), 3);
       EXPECT_DOUBLE_EQ(yIn(s, label(t)), 16);
       EXPECT_DOUBLE_EQ(t->height(), label(t)->height() + 22);
     }},
    {"InputAndValueBoxOfOneTextEquallyHigh",
     "ColumnLayout { width: 300\n"
     "  TesselInput { objectName: 'input'; text: '~/Notes' }\n"
     "  TesselInput { objectName: 'mono'; text: '~/Notes'; mono: true }\n"
     "  TesselInputBox { objectName: 'box'; text: '~/Notes' } }",
     [](Scene& s) {
       EXPECT_GT(s.item("input")->height(), 12);
       EXPECT_DOUBLE_EQ(s.item("input")->height(), s.item("box")->height());
       EXPECT_DOUBLE_EQ(s.item("input")->width(), 300);
       EXPECT_DOUBLE_EQ(s.item("box")->width(), 300);
     }},
    {"ButtonOpacityByState",
     "Row { TesselButton { objectName: 'off'; enabled: false; down: true; text: 'A' }\n"
     "      TesselButton { objectName: 'pressed'; down: true; text: 'B' }\n"
     "      TesselButton { objectName: 'idle'; text: 'C' } }",
     [](Scene& s) {
       EXPECT_DOUBLE_EQ(s.item("off")->opacity(), 0.45);
       EXPECT_DOUBLE_EQ(s.item("pressed")->opacity(), 0.85);
       EXPECT_DOUBLE_EQ(s.item("idle")->opacity(), 1);
     }},
    {"OpenDashboardFillsARowPrimaryKeepsItsWidth",
     "ColumnLayout { width: 400\n"
     "  RowLayout { Layout.fillWidth: true; spacing: 8; Text { objectName: 'a'; text: 'Side' }\n"
     "    TesselButton { objectName: 'dash'; kind: 'openDashboard'; text: 'Open dashboard' } }\n"
     "  RowLayout { Layout.fillWidth: true; spacing: 8; Text { text: 'Side' }\n"
     "    TesselButton { objectName: 'primary'; kind: 'primary'; text: 'Primary' } } }",
     [](Scene& s) {
       QQuickItem* dash = s.item("dash");
       EXPECT_DOUBLE_EQ(dash->width(), 400 - s.item("a")->width() - 8);
       QQuickItem* primary = s.item("primary");
       // Its natural width, which the layout rounds to a whole pixel.
       EXPECT_NEAR(primary->width(), primary->implicitWidth(), 1);
       EXPECT_LT(primary->width(), 200);
     }},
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
       EXPECT_DOUBLE_EQ(pointIn(s, title).x(), 14);
       EXPECT_DOUBLE_EQ(pointIn(s, title).y(), 10);
       EXPECT_DOUBLE_EQ(pointIn(s, child(s.item("led"), "titleItem")).x() - pointIn(s, s.item("led")).x(), 14 + 24 + 11);
     }},
    {"NoteRowTextAtTheRowsInsets",
     "Column { width: 300; TesselNoteRow { objectName: 'note'; width: 300; text: 'Nothing here yet' } }",
     [](Scene& s) {
       QQuickItem* label = child(s.item("note"), "label");
       EXPECT_DOUBLE_EQ(pointIn(s, label).x(), 14);
       EXPECT_DOUBLE_EQ(pointIn(s, label).y(), 10);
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

INSTANTIATE_TEST_SUITE_P(Kit, Sizes, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace fernwick::tessel
