// The list of app windows to open again after a restart: its bytes, and
// the one reading of it at the next start.
#include "core/program/installed/app_windows.h"

#include <sys/time.h>

#include <filesystem>

#include "core/program/installed/install_fixture_testing.h"

namespace fernwick::installed {
namespace {

namespace fs = std::filesystem;

using testing::InstallAppTest;
using AppWindowsTest = InstallAppTest;

TEST(ReopenList, SortedWithoutRepeatsInOneLine) {
  EXPECT_EQ(EncodeReopenList({"fedcba9876543210", "0123456789abcdef", "fedcba9876543210"}),
            R"(["0123456789abcdef","fedcba9876543210"])");
  EXPECT_EQ(EncodeReopenList({}), "[]");
  struct Case {
    const char* text;
    std::optional<std::vector<std::string>> ids;
  } cases[] = {
      {R"(["b","a"])", std::vector<std::string>{"b", "a"}},
      {"[]", std::vector<std::string>{}},
      {R"(["a",1])", std::nullopt},
      {R"({"ids":["a"]})", std::nullopt},
      {"[\"a\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeReopenList(c.text), c.ids) << c.text;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(AppWindowsTest, AFreshListIsReadOnceAndRemovedAndAStaleOneOnlyRemoved) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  const std::string list = rt.config_dir + "/" + kReopenFile;
  const std::string failed = "HTML file apps: could not reopen Todo: ";
  // An id no app has any more is passed over; this core has no windows, so
  // the app's window cannot open.
  ASSERT_TRUE(base::WriteFile(list, EncodeReopenList({r.id, "ffffffffffffffff"})));
  ReopenAppWindows(a);
  EXPECT_FALSE(fs::exists(list));
  EXPECT_EQ(Count(LogText(), failed), 1u) << LogText();
  ReopenAppWindows(a);
  EXPECT_EQ(Count(LogText(), failed), 1u);

  // Written more than 300 s ago: removed unread.
  ASSERT_TRUE(base::WriteFile(list, EncodeReopenList({r.id})));
  const timeval old[2] = {{time(nullptr) - 301, 0}, {time(nullptr) - 301, 0}};
  ASSERT_EQ(::utimes(list.c_str(), old), 0);
  ReopenAppWindows(a);
  EXPECT_FALSE(fs::exists(list));
  EXPECT_EQ(Count(LogText(), failed), 1u);

  // With apps switched off nothing opens.
  rt.cfg->SetPageAppsEnabled(false);
  ASSERT_TRUE(base::WriteFile(list, EncodeReopenList({r.id})));
  ReopenAppWindows(a);
  EXPECT_EQ(Count(LogText(), failed + "HTML file apps are turned off"), 1u) << LogText();
}

TEST_F(AppWindowsTest, OnlyTheExitsOfAMissingWindowProgramOrDisplayHaveANotice) {
  EXPECT_EQ(NoWindowText(3),
            "This copy of Fernwick has no window program for HTML file apps on this computer. App windows come with "
            "the Fernwick desktop app, so install it, then quit and reopen Fernwick and open this HTML file app "
            "again.");
  EXPECT_EQ(NoWindowText(4),
            "No desktop display is available right now. Open the HTML file app from your desktop session.");
  for (int code : {-1, 0, 1, 2, 5}) EXPECT_EQ(NoWindowText(code), "") << code;
}

}  // namespace
}  // namespace fernwick::installed
