// Colours of the kit by scheme and card kind: fills read from drawn pixels,
// text colours from the items.
#include <string>

#include <gtest/gtest.h>

#include <QDBusVariant>

#include "app/tessel/color_scheme.h"
#include "app/tessel/palette.h"
#include "app/tessel/symbols.h"
#include "app/tessel/tessel_testing.h"

namespace fernwick::tessel {
namespace {

using testing::rgb;
using testing::Scene;

std::string inRoot(bool dark, const std::string& body, int height = 60) {
  return "TesselRoot { fillsWindow: false; width: 120; height: " + std::to_string(height) +
         "; dark: " + (dark ? "true" : "false") + "\n" + body + " }";
}

QColor titleOf(Scene& s, const char* row) {
  return s.item(row)->property("titleItem").value<QQuickItem*>()->property("color").value<QColor>();
}

TEST(Colors, ErrorCardFillAndRowTextInBothSchemes) {
  struct Case {
    bool dark;
    const char* fill;
  };
  for (const Case& c : {Case{false, "250/230/230"}, Case{true, "53/32/36"}}) {
    Scene s(inRoot(c.dark,
                   "TesselCard { kind: 'err'; width: 120; height: 60\n"
                   "  TesselRow { objectName: 'row'; title: 'Five files'; subtitle: 'Waiting' } }"));
    ASSERT_NE(s.root(), nullptr) << s.errors();
    // A point of the card inside its border and away from the row's texts.
    EXPECT_EQ(rgb(s.pixel(112, 34)), c.fill) << "dark " << c.dark;
    EXPECT_EQ(titleOf(s, "row"), paletteColor(c.dark, "errFg"));
    QColor sub = s.item("row")->property("subtitleItem").value<QQuickItem*>()->property("color").value<QColor>();
    QColor want = paletteColor(c.dark, "errFg");
    EXPECT_EQ(sub.rgb(), want.rgb());
    EXPECT_NEAR(sub.alphaF(), 0.88, 0.01);
  }
}

TEST(Colors, NearestCardGivesItsKindToItsRows) {
  Scene s(inRoot(false,
                 "TesselCard { kind: 'plain'; width: 300\n"
                 "  TesselRow { objectName: 'outer'; title: 'Outer' }\n"
                 "  TesselCard { kind: 'warn'; Layout.fillWidth: true\n"
                 "    TesselRow { objectName: 'inner'; title: 'Inner' } }\n"
                 "  TesselRow { objectName: 'after'; title: 'After' } }\n"
                 "TesselRow { objectName: 'loose'; title: 'Outside'; y: 200 }"));
  ASSERT_NE(s.root(), nullptr) << s.errors();
  EXPECT_EQ(s.item("inner")->property("kind").toString(), "warn");
  EXPECT_EQ(titleOf(s, "inner"), paletteColor(false, "warnFg"));
  for (const char* n : {"outer", "after", "loose"}) {
    EXPECT_EQ(s.item(n)->property("kind").toString(), "plain") << n;
    EXPECT_EQ(titleOf(s, n), paletteColor(false, "ink")) << n;
  }
}

TEST(Colors, CheckOnIsTheAccentInBothSchemesOffFollowsThePalette) {
  for (bool dark : {false, true}) {
    Scene s(inRoot(dark, "Row { TesselCheck { on: true } TesselCheck { on: false } }"));
    ASSERT_NE(s.root(), nullptr) << s.errors();
    EXPECT_EQ(rgb(s.pixel(2, 8)), "226/145/28") << "dark " << dark;
    EXPECT_EQ(rgb(s.pixel(16 + 8, 8)), rgb(paletteColor(dark, "inputBg"))) << "dark " << dark;
    // The mark is drawn in the check ink at the middle of the box.
    EXPECT_NE(rgb(s.pixel(7, 10)), "226/145/28") << "dark " << dark;
  }
}

TEST(Colors, WithoutARootTheLightPaletteHolds) {
  Scene s("TesselCard { width: 80; height: 40; TesselRow { objectName: 'row'; title: 'Row' } }");
  ASSERT_NE(s.root(), nullptr) << s.errors();
  EXPECT_EQ(rgb(s.pixel(74, 20)), "252/251/247");
  EXPECT_EQ(titleOf(s, "row"), paletteColor(false, "ink"));
}

TEST(Colors, RootRecoloursWhenTheSchemeChanges) {
  Scene s(inRoot(false, "TesselCard { objectName: 'card'; width: 120; height: 60 }"));
  ASSERT_NE(s.root(), nullptr) << s.errors();
  EXPECT_EQ(rgb(s.pixel(60, 30)), "252/251/247");
  s.root()->setProperty("dark", true);
  EXPECT_EQ(rgb(s.pixel(60, 30)), "40/43/52");
}

TEST(Colors, RootFollowsTheDesktopScheme) {
  Scene s("TesselRoot { fillsWindow: false; width: 120; height: 60\n"
          "  TesselCard { width: 120; height: 60 } }");
  ASSERT_NE(s.root(), nullptr) << s.errors();
  const int id = qmlTypeId("Tessel", 1, 0, "TesselScheme");
  auto* scheme = testing::engine().singletonInstance<TesselScheme*>(id);
  ASSERT_NE(scheme, nullptr);
  scheme->setDark(true);
  EXPECT_EQ(rgb(s.pixel(60, 30)), "40/43/52");
  scheme->setDark(false);
  EXPECT_EQ(rgb(s.pixel(60, 30)), "252/251/247");
}

TEST(Colors, PortalValuesOfTheScheme) {
  struct Case {
    QVariant value;
    bool dark;
  };
  const Case cases[] = {
      {QVariant::fromValue(1u), true},
      {QVariant::fromValue(0u), false},
      {QVariant::fromValue(2u), false},
      // The portal's Read answers a variant inside a variant.
      {QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))), true},
      {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))))), true},
      {QVariant(QStringLiteral("1")), false},
      {QVariant(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TesselScheme::darkFromPortal(c.value), c.dark) << c.value.typeName();
}

TEST(Colors, ButtonsTakeTheSchemeButFixedKindsDoNot) {
  const std::string body =
      "Row { TesselButton { objectName: 'plain'; text: 'Plain' }"
      " TesselButton { objectName: 'primary'; kind: 'primary'; text: 'Primary' } }";
  for (bool dark : {false, true}) {
    Scene s(inRoot(dark, body));
    ASSERT_NE(s.root(), nullptr) << s.errors();
    QQuickItem* plain = s.item("plain");
    QQuickItem* primary = s.item("primary");
    EXPECT_EQ(plain->property("ink").value<QColor>(), paletteColor(dark, "btnFg"));
    // The primary fill is the same accent in both schemes.
    const QPointF at = primary->mapToItem(s.root(), QPointF(3, primary->height() / 2));
    EXPECT_EQ(rgb(s.pixel(static_cast<int>(at.x()), static_cast<int>(at.y()))), "236/159/46") << "dark " << dark;
  }
}

TEST(Colors, FieldNoteAndFocusRing) {
  for (bool dark : {false, true}) {
    Scene s(inRoot(dark,
                   "Column { width: 120\n"
                   "  TesselFieldNote { objectName: 'help'; width: 120; text: 'Help' }\n"
                   "  TesselFieldNote { objectName: 'error'; width: 120; text: 'Wrong' ; error: true }\n"
                   "  Rectangle { width: 40; height: 20; color: 'white'\n"
                   "    TesselFocusRing { anchors.fill: parent; focused: true; cornerRadius: 0 } }\n"
                   "  Rectangle { width: 40; height: 20; color: 'white'\n"
                   "    TesselFocusRing { anchors.fill: parent; focused: false; cornerRadius: 6 } } }",
                   200));
    ASSERT_NE(s.root(), nullptr) << s.errors();
    auto labelColor = [&](const char* n) {
      return s.item(n)->property("label").value<QQuickItem*>()->property("color").value<QColor>();
    };
    EXPECT_EQ(labelColor("help"), paletteColor(dark, "muted"));
    EXPECT_EQ(labelColor("error"), paletteColor(dark, "danger"));
    const int top = static_cast<int>(s.item("help")->height() + s.item("error")->height());
    // A 2-point ring in the accent inside the focused box, whose middle
    // stays as it was; nothing around the unfocused one.
    EXPECT_EQ(rgb(s.pixel(0, top + 10)), "236/159/46") << "dark " << dark;
    EXPECT_EQ(rgb(s.pixel(1, top + 10)), "236/159/46") << "dark " << dark;
    EXPECT_EQ(rgb(s.pixel(20, top + 10)), "255/255/255") << "dark " << dark;
    EXPECT_EQ(rgb(s.pixel(0, top + 30)), "255/255/255") << "dark " << dark;
  }
}

TEST(Symbols, EveryNamedSymbolPaintsAndAnUnknownOneIsBlank) {
  auto paints = [](const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) > 128) return true;
    return false;
  };
  for (const QString& name : symbolNames()) {
    QImage image = paintSymbol(name, QColor(10, 20, 30), QSize(24, 24));
    EXPECT_EQ(image.size(), QSize(24, 24)) << name.toStdString();
    EXPECT_TRUE(paints(image)) << name.toStdString();
  }
  QImage blank = paintSymbol(QStringLiteral("no.such.symbol"), Qt::black, QSize(12, 12));
  EXPECT_EQ(blank.size(), QSize(12, 12));
  EXPECT_FALSE(paints(blank));
}

TEST(Symbols, PaintedInTheColourAsked) {
  QImage image = paintSymbol(QStringLiteral("ellipsis"), QColor(200, 40, 60), QSize(24, 24));
  // The middle dot's centre.
  QColor c = image.pixelColor(12, 12);
  EXPECT_EQ(rgb(QColor(c.red(), c.green(), c.blue())), "200/40/60");
}

}  // namespace
}  // namespace fernwick::tessel
