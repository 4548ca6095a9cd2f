// The print of an in-app web window over a stand-in for the desktop's print
// portal (app_fake_portal) on a session bus of the test's own: the PDF goes
// to the portal once the person has printed, a cancel prints nothing, and
// either way the file goes; without the portal the caller keeps the file.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/webwindow/print_portal.h"
#include "lib/base/file_util.h"
#include "tests/host/host_process.h"

namespace fernwick::app::webwindow {
namespace {

namespace fs = std::filesystem;

std::string APdf(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name;
  std::ofstream(path) << "%PDF-1.4 page";
  return path;
}

std::optional<bool> Print(PrintPortal& portal, const std::string& pdf) {
  std::optional<bool> taken;
  portal.print(pdf, "Alpha page", [&](bool t) { taken = t; });
  (void)QTest::qWaitFor([&] { return taken.has_value(); }, 30000);  // an empty answer says it timed out
  return taken;
}

TEST(PrintPortal, ThePortalTakesThePrintAndACancelPrintsNothing) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr) << "runs under dbus-run-session";
  const std::string dir = *base::MakeTempDir("fernwick-print-");
  PrintPortal portal;
  // No portal yet: the caller prints another way and keeps the file.
  const std::string first = APdf(dir, "first.pdf");
  EXPECT_EQ(Print(portal, first), false);
  EXPECT_TRUE(fs::exists(first));

  fernwick::testing::HostFolders folders;
  folders.program = FERNWICK_FAKE_PORTAL_BIN;
  folders.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  auto fake = fernwick::testing::HostProcess::Start(folders, {"print", "cancel"});
  ASSERT_TRUE(fake->WaitForLine("ready")) << fmt::format("{}", fmt::join(fake->Lines(), "\n"));

  EXPECT_EQ(Print(portal, first), true);
  auto printed = [&] {
    for (const auto& l : fake->Lines())
      if (l.starts_with("Print ")) return l;
    return std::string();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printed().empty(); }, 30000))
      << fmt::format("{}", fmt::join(fake->Lines(), "\n"));
  EXPECT_EQ(printed(), "Print title=Alpha page token=42 bytes=%PDF-1.4");
  EXPECT_FALSE(fs::exists(first));

  const std::string second = APdf(dir, "second.pdf");
  EXPECT_EQ(Print(portal, second), true);
  EXPECT_FALSE(fs::exists(second));
  int prepares = 0, prints = 0;
  for (const auto& l : fake->Lines()) {
    prepares += l.starts_with("PreparePrint title=Alpha page options=");
    prints += l.starts_with("Print ");
  }
  EXPECT_EQ(prepares, 2);
  EXPECT_EQ(prints, 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fernwick::app::webwindow

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
