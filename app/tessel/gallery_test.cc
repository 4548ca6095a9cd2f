// The component gallery: its page, its sample state, and the program that
// shows it as a person sees it under a real X server.
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/tessel/palette.h"
#include "app/tessel/symbols.h"
#include "app/tessel/tessel_testing.h"
#include "lib/base/process.h"
#include "lib/base/xvfb_testing.h"

namespace fernwick::tessel {
namespace {

using testing::rgb;
using testing::Scene;


const char* kGallery =
    "TesselRoot { fillsWindow: false; width: 560; height: 900; dark: false\n"
    "  ComponentGallery { objectName: 'gallery'; anchors.fill: parent } }";

TEST(Gallery, PageIs560WideWithItsTwentyOneChildren) {
  Scene s(kGallery);
  ASSERT_NE(s.root(), nullptr) << s.errors();
  QQuickItem* gallery = s.item("gallery");
  auto* page = gallery->property("page").value<QQuickItem*>();
  auto* stack = gallery->property("stack").value<QQuickItem*>();
  EXPECT_EQ(page->width(), 560);
  EXPECT_EQ(stack->childItems().size(), 21);
  EXPECT_DOUBLE_EQ(stack->x(), 24);
  EXPECT_DOUBLE_EQ(stack->width(), 512);
  // Taller than the window: the page scrolls.
  EXPECT_GT(page->height(), 900);
}

TEST(Gallery, StartsWithItsSampleState) {
  Scene s(kGallery);
  ASSERT_NE(s.root(), nullptr) << s.errors();
  EXPECT_TRUE(s.item("sampleSwitch")->property("checked").toBool());
  EXPECT_EQ(s.item("sampleSegmented")->property("selection").toInt(), 0);
  EXPECT_EQ(s.item("sampleInput")->property("text").toString(), "todo.fernwick");
  QQuickItem* badgeRow = s.item("badgeRow");
  EXPECT_EQ(badgeRow->property("subtitleItem").value<QQuickItem*>(), nullptr);
  EXPECT_NE(s.item("switchRow")->property("subtitleItem").value<QQuickItem*>(), nullptr);
  QQuickItem* badge = s.item("sampleBadge");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->property("label").value<QQuickItem*>()->property("text").toString(), "3");
}

TEST(Gallery, ItsOwnTextsTakeTheSchemesColours) {
  struct Text {
    const char* item;
    const char* color;
  };
  constexpr Text kTexts[] = {{"pageTitle", "ink"},      {"outerFrameText", "ink"}, {"midFrameText", "ink"},
                             {"innerFrameText", "muted"}, {"backText", "ink2"}};
  for (bool dark : {false, true}) {
    Scene s(std::string("TesselRoot { fillsWindow: false; width: 560; height: 400; dark: ") +
            (dark ? "true" : "false") + "\n  ComponentGallery { anchors.fill: parent } }");
    ASSERT_NE(s.root(), nullptr) << s.errors();
    for (const Text& t : kTexts)
      EXPECT_EQ(s.item(t.item)->property("color").value<QColor>(), paletteColor(dark, t.color))
          << t.item << " dark " << dark;
    EXPECT_EQ(rgb(s.pixel(4, 4)), rgb(paletteColor(dark, "win")));
  }
}

// The second page: the kit's second half with its sample state (menu
// pickers among it), every squircle size and colour, and every symbol of
// the table.
TEST(Gallery, SecondPageShowsTheSecondHalfAndEverySymbol) {
  Scene s("TesselRoot { fillsWindow: false; width: 560; height: 900; dark: false\n"
          "  ComponentGallery2 { objectName: 'gallery'; anchors.fill: parent } }");
  ASSERT_NE(s.root(), nullptr) << s.errors();
  QQuickItem* gallery = s.item("gallery");
  EXPECT_EQ(gallery->property("page").value<QQuickItem*>()->width(), 560);
  EXPECT_EQ(s.item("pageTitle")->property("text").toString(), "Components, second page");
  ASSERT_NE(s.item("radioOn"), nullptr);
  ASSERT_NE(s.item("radioOff"), nullptr);
  EXPECT_TRUE(s.item("radioOn")->property("on").toBool());
  EXPECT_FALSE(s.item("radioOff")->property("on").toBool());
  std::vector<double> fractions;
  std::vector<QString> symbols;
  for (QQuickItem* i : s.items()) {
    const QString type = QString::fromLatin1(i->metaObject()->className());
    if (type.startsWith("TesselProgress")) fractions.push_back(i->property("fraction").toDouble());
    if (type.startsWith("Squircle") && i->parentItem() == s.item("symbolGrid"))
      symbols.push_back(i->property("symbol").toString());
  }
  std::sort(fractions.begin(), fractions.end());
  EXPECT_EQ(fractions, (std::vector<double>{0, 0.4, 1}));
  std::sort(symbols.begin(), symbols.end());
  QStringList names = symbolNames();
  names.sort();
  EXPECT_EQ(QStringList(symbols.begin(), symbols.end()), names);
  EXPECT_EQ(s.item("sampleShared")->property("title").toString(), "Ask before new code from Dropbox runs");
  EXPECT_EQ(s.item("samplePicker")->property("displayText").toString(), "Steady");
  EXPECT_TRUE(s.item("samplePicker")->isEnabled());
  EXPECT_EQ(s.item("emptyPicker")->property("displayText").toString(), "Nothing to choose");
  EXPECT_FALSE(s.item("emptyPicker")->isEnabled());
  // The busy mark is small and turns while shown.
  QQuickItem* spinner = s.item("gallerySpinner");
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(spinner->width(), 16);
  EXPECT_TRUE(spinner->property("spinning").toBool());
}

// The gallery program under Xvfb writes the whole page in each scheme
// beside itself, for people to look at; the test checks its size and
// the window colour at a corner.
TEST(GalleryProgram, ScreenshotsOfTheWholePageInBothSchemes) {
  const std::string gallery = TESSEL_GALLERY_BIN;
  const std::string dir = gallery.substr(0, gallery.rfind('/'));
  base::XvfbDisplay display("1280x3000x24");
  ASSERT_FALSE(display.name().empty()) << display.why();
  struct Case {
    const char* file;
    bool dark;
  };
  for (const Case& c : {Case{"gallery-light.png", false}, Case{"gallery-dark.png", true}}) {
    const std::string out = dir + "/" + c.file;
    std::remove(out.c_str());
    base::ProcessOptions o;
    o.argv = {gallery, "--screenshot", out};
    if (c.dark) o.argv.push_back("--dark");
    o.env = std::map<std::string, std::string>{{"DISPLAY", display.name()},
                                               {"QT_QPA_PLATFORM", "xcb"},
                                               {"QT_QUICK_BACKEND", "software"},
                                               {"HOME", std::getenv("HOME") ? std::getenv("HOME") : "/tmp"},
                                               {"PATH", "/usr/bin:/bin"}};
    auto run = base::Run(o, "", std::chrono::minutes(2));
    ASSERT_TRUE(run.has_value()) << run.error().message();
    ASSERT_TRUE(run->status.ok()) << run->status.ToString() << "\n" << run->err;
    QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull()) << out;
    EXPECT_EQ(image.width(), 560) << c.file;
    EXPECT_GT(image.height(), 1200) << c.file;
    EXPECT_EQ(rgb(image.pixelColor(3, 3)), rgb(paletteColor(c.dark, "win"))) << c.file;
    EXPECT_EQ(rgb(image.pixelColor(3, image.height() - 3)), rgb(paletteColor(c.dark, "win"))) << c.file;
  }
}

// The core program stays free of the desktop toolkit.
TEST(CoreProgram, LinksNoQt) {
  auto run = base::Run({"ldd", FERNWICK_BIN}, "", std::chrono::minutes(1));
  ASSERT_TRUE(run.has_value()) << run.error().message();
  ASSERT_TRUE(run->status.ok()) << run->err;
  EXPECT_NE(run->out.find("libc.so"), std::string::npos) << run->out;
  EXPECT_EQ(run->out.find("libQt6"), std::string::npos) << run->out;
}

}  // namespace
}  // namespace fernwick::tessel
