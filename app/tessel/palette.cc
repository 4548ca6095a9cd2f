#include "app/tessel/palette.h"

#include <array>
#include <string_view>

namespace fernwick::tessel {
namespace {

struct Rgba {
  int r, g, b;
  double a = 1;
  QColor color() const { return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f, static_cast<float>(a)); }
};

struct Entry {
  std::string_view name;
  Rgba light;
  Rgba dark;
};

// btnBg is a gradient: btnBg is its top colour, btnBgBottom its bottom one.
constexpr std::array kPalette = {
    Entry{"win", {244, 242, 236}, {31, 33, 40}},
    Entry{"side", {237, 234, 226}, {26, 28, 34}},
    Entry{"sideBorder", {28, 26, 22, 0.1}, {246, 247, 249, 0.07}},
    Entry{"sideActive", {226, 221, 208}, {48, 51, 62}},
    Entry{"sideActiveRing", {196, 120, 12, 0.35}, {243, 172, 64, 0.35}},
    Entry{"sideSelected", {236, 159, 46, 0.18}, {236, 159, 46, 0.2}},
    Entry{"sideSelectedInk", {110, 64, 8}, {243, 190, 110}},
    Entry{"card", {252, 251, 247}, {40, 43, 52}},
    Entry{"card2", {247, 245, 239}, {45, 48, 58}},
    Entry{"cardSunk", {239, 236, 228}, {33, 35, 43}},
    Entry{"cardBorder", {28, 26, 22, 0.11}, {246, 247, 249, 0.08}},
    Entry{"rowSep", {28, 26, 22, 0.08}, {246, 247, 249, 0.065}},
    Entry{"ink", {26, 28, 35}, {241, 242, 246}},
    Entry{"ink2", {67, 70, 84}, {197, 201, 215}},
    Entry{"muted", {105, 109, 125}, {148, 153, 172}},
    Entry{"faint", {150, 153, 166}, {104, 109, 126}},
    Entry{"btnBg", {252, 251, 248}, {57, 60, 72}},
    Entry{"btnBgBottom", {239, 236, 227}, {48, 51, 62}},
    Entry{"btnBorder", {26, 28, 35, 0.19}, {246, 247, 249, 0.14}},
    Entry{"btnFg", {27, 29, 36}, {240, 241, 245}},
    Entry{"btnPlainBg", {235, 231, 221}, {39, 42, 52}},
    Entry{"inputBg", {252, 251, 248}, {23, 25, 32}},
    Entry{"inputBorder", {26, 28, 35, 0.22}, {246, 247, 249, 0.16}},
    Entry{"menuBg", {252, 251, 248}, {44, 47, 57}},
    Entry{"menuBorder", {26, 28, 35, 0.16}, {246, 247, 249, 0.12}},
    Entry{"menuHi", {236, 159, 46}, {236, 159, 46}},
    Entry{"menuHiFg", {26, 20, 11}, {26, 20, 11}},
    Entry{"warnBg", {250, 240, 220}, {49, 40, 30}},
    Entry{"warnBorder", {196, 122, 18, 0.34}, {242, 164, 58, 0.3}},
    Entry{"warnFg", {84, 51, 5}, {242, 222, 192}},
    Entry{"errBg", {250, 230, 230}, {53, 32, 36}},
    Entry{"errBorder", {196, 56, 62, 0.3}, {232, 84, 92, 0.32}},
    Entry{"errFg", {135, 32, 38}, {245, 194, 198}},
    Entry{"danger", {194, 47, 54}, {244, 114, 114}},
    Entry{"dangerBg", {194, 47, 54, 0.1}, {224, 68, 76, 0.12}},
    Entry{"dangerBorder", {194, 47, 54, 0.28}, {224, 68, 76, 0.3}},
    Entry{"link", {156, 90, 8}, {243, 172, 64}},
    Entry{"switchOff", {26, 28, 35, 0.18}, {246, 247, 249, 0.2}},
    Entry{"segBg", {26, 28, 35, 0.07}, {246, 247, 249, 0.07}},
    Entry{"segOn", {252, 251, 248}, {70, 74, 88}},
    Entry{"scrim", {20, 18, 14, 0.28}, {0, 0, 0, 0.45}},
    Entry{"lvlTrustBg", {222, 236, 226}, {30, 52, 42}},
    Entry{"lvlTrustFg", {32, 98, 58}, {150, 220, 175}},
    Entry{"lvlServeBg", {222, 232, 246}, {30, 42, 64}},
    Entry{"lvlServeFg", {36, 78, 150}, {160, 192, 246}},
    Entry{"lvlSyncBg", {236, 226, 246}, {48, 36, 64}},
    Entry{"lvlSyncFg", {98, 54, 150}, {208, 180, 246}},
};

struct Fixed {
  std::string_view name;
  Rgba color;
};

constexpr std::array kFixed = {
    Fixed{"primary", {236, 159, 46}},        Fixed{"primaryInk", {26, 20, 11}},
    Fixed{"primaryBorder", {110, 64, 8, 0.32}}, Fixed{"openDashTop", {238, 166, 59}},
    Fixed{"openDashBottom", {226, 148, 36}}, Fixed{"openDashBorder", {110, 64, 8, 0.28}},
    Fixed{"switchOn", {226, 145, 28}},       Fixed{"checkOnBorder", {196, 120, 12}},
    Fixed{"checkInk", {25, 18, 8}},          Fixed{"badgeRed", {220, 62, 69}},
    Fixed{"badgeInk", {250, 246, 246}},      Fixed{"nestOuterBorder", {28, 26, 22, 0.14}},
    Fixed{"nestMidBorder", {28, 26, 22, 0.11}}, Fixed{"nestMidOnBorder", {236, 159, 46, 0.7}},
    Fixed{"nestInnerBorder", {28, 26, 22, 0.09}}, Fixed{"nestInnerOnBorder", {236, 159, 46, 0.55}},
    Fixed{"knob", {255, 255, 255}},
    // The letters and symbols on a squircle, and the status dots.
    Fixed{"squircleInk", {255, 255, 255}},
    Fixed{"dotGreen", {52, 179, 106}},       Fixed{"dotAmber", {232, 161, 50}},
    Fixed{"dotBlue", {62, 134, 232}},        Fixed{"dotRed", {224, 70, 78}},
};

// Each squircle colour's gradient, top then bottom: the top a lighter, less
// saturated step of the same hue, so white letters stay legible at both ends.
struct Gradient {
  std::string_view name;
  Rgba top;
  Rgba bottom;
};

constexpr std::array kSquircles = {
    Gradient{"squircleSlate", {142, 151, 168}, {94, 103, 120}},
    Gradient{"squircleSky", {98, 184, 242}, {42, 132, 206}},
    Gradient{"squircleAmber", {246, 186, 80}, {220, 134, 18}},
    Gradient{"squircleCobalt", {86, 124, 236}, {42, 76, 192}},
    Gradient{"squircleRose", {242, 128, 160}, {210, 70, 110}},
    Gradient{"squircleJade", {68, 198, 142}, {28, 148, 100}},
    Gradient{"squircleTeal", {68, 184, 190}, {28, 136, 144}},
    Gradient{"squirclePlum", {170, 112, 218}, {122, 66, 178}},
    Gradient{"squircleRed", {240, 96, 96}, {200, 50, 52}},
};

QQmlPropertyMap* buildPalette(bool dark) {
  auto* map = new QQmlPropertyMap();
  for (const Entry& e : kPalette)
    map->insert(QString::fromLatin1(e.name.data(), static_cast<qsizetype>(e.name.size())),
                (dark ? e.dark : e.light).color());
  map->freeze();
  return map;
}

}  // namespace

QColor paletteColor(bool dark, const QString& name) {
  for (const Entry& e : kPalette)
    if (name == QLatin1StringView(e.name.data(), static_cast<qsizetype>(e.name.size())))
      return (dark ? e.dark : e.light).color();
  return {};
}

QObject* palette(bool dark) {
  // Built once and kept for the life of the process; QML never owns them.
  static QQmlPropertyMap* const light = buildPalette(false);
  static QQmlPropertyMap* const darkMap = buildPalette(true);
  return dark ? darkMap : light;
}

TesselFixed::TesselFixed(QObject* parent) : QQmlPropertyMap(this, parent) {
  for (const Fixed& f : kFixed)
    insert(QString::fromLatin1(f.name.data(), static_cast<qsizetype>(f.name.size())), f.color.color());
  // A gradient is a list of its two colours.
  for (const Gradient& g : kSquircles)
    insert(QString::fromLatin1(g.name.data(), static_cast<qsizetype>(g.name.size())),
           QVariantList{g.top.color(), g.bottom.color()});
  freeze();
}

}  // namespace fernwick::tessel
