#include "core/system/opener/browser.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace fernwick::browser {
namespace {
namespace fs = std::filesystem;

// Replaces xdg-open and gdbus on PATH with scripts that record their
// arguments, so the exact commands can be checked without a desktop.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("browser-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    old_path_ = std::getenv("PATH");
    for (std::string tool : {"xdg-open", "gdbus"}) {
      std::ofstream(dir_ / tool) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " +
                                        (dir_ / "log").string() + "\necho " + tool + " >> " +
                                        (dir_ / "log").string() + "\nexit ${FAIL_" +
                                        (tool == "gdbus" ? std::string("GDBUS") : std::string("OPEN")) + ":-0}\n";
      fs::permissions(dir_ / tool, fs::perms::owner_all);
    }
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("FAIL_GDBUS");
    unsetenv("FAIL_OPEN");
    fs::remove_all(dir_);
  }
  std::string Log() {
    std::ifstream in(dir_ / "log");
    std::stringstream ss;
    ss << in.rdbuf();
    fs::remove(dir_ / "log");
    return ss.str();
  }
  fs::path dir_;
  std::string old_path_;
};

TEST_F(BrowserTest, OpenPassesOneArgument) {
  ASSERT_TRUE(OpenURL("http://a.localhost:1212/x?y=1&z=$(true)"));
  EXPECT_EQ(Log(), "http://a.localhost:1212/x?y=1&z=$(true)\nxdg-open\n");
  ASSERT_TRUE(OpenDocument("-rf"));
  EXPECT_EQ(Log(), "./-rf\nxdg-open\n");
}

TEST_F(BrowserTest, RevealUsesFileManagerThenFallsBack) {
  ASSERT_TRUE(Reveal("/home/me/my page's.html"));
  std::string log = Log();
  EXPECT_NE(log.find("org.freedesktop.FileManager1.ShowItems\n['file:///home/me/my%20page%27s.html']\n"),
            std::string::npos)
      << log;
  setenv("FAIL_GDBUS", "1", 1);
  ASSERT_TRUE(Reveal("/home/me/a.html"));
  log = Log();
  EXPECT_NE(log.find("gdbus\n/home/me\nxdg-open\n"), std::string::npos) << log;
  setenv("FAIL_OPEN", "3", 1);
  auto st = Reveal("/home/me/a.html");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "browser: xdg-open exit status 3");
}

}  // namespace
}  // namespace fernwick::browser
