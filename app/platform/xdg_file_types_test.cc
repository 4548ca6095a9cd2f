#include "app/platform/xdg_file_types.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/appmodel/app_identity.h"
#include "app/platform/desktop_entry.h"
#include "lib/base/desktop_entry.h"
#include "app/platform/desktop_tools.h"
#include "app/platform/document_type.h"
#include "app/platform/xdg_env_testing.h"
#include "lib/base/clock.h"
#include "app/platform/downloads_folder.h"
#include "app/platform/https_browser.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::app::platform {
namespace {

bool HaveTools(std::string* missing) {
  for (const char* tool : {"xdg-mime", "update-mime-database", "update-desktop-database", "mimetype", "gio",
                           "desktop-file-validate"}) {
    if (!base::LookPath(tool)) {
      *missing = tool;
      return false;
    }
  }
  return true;
}

class DesktopFileTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (!HaveTools(&missing)) GTEST_SKIP() << missing << " is not installed (xdg-utils, shared-mime-info, "
                                           << "libfile-mimeinfo-perl, libglib2.0-bin, desktop-file-utils)";
    program_ = *base::ReadLink("/proc/self/exe");
    build_ = appmodel::AppIdentity::builtBundleID();
  }
  std::string Query(std::vector<std::string> args) {
    args.insert(args.begin(), "xdg-mime");
    auto out = RunDesktopTool(args);
    EXPECT_TRUE(out.has_value()) << out.error().message();
    return out.value_or("");
  }
  void BrowserEntry(const std::string& exec) {
    desktop_.SystemEntry("testbrowser.desktop",
                         "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + exec +
                             " %U\nMimeType=x-scheme-handler/https;x-scheme-handler/http;text/html;\n");
    ASSERT_TRUE(RunDesktopTool({"xdg-mime", "default", "testbrowser.desktop", "x-scheme-handler/https"}).has_value());
  }
  TempDesktop desktop_;
  std::string program_;
  std::string build_;
};

TEST_F(DesktopFileTypes, TheTypeIsKnownAndItsDefaultMovesBothWays) {
  ASSERT_TRUE(RegisterDocumentType(program_, build_).has_value());
  const std::string doc = desktop_.Sub("a.fernwick");
  ASSERT_TRUE(base::WriteFile(doc, "<!doctype html><html></html>\n", 0644).has_value());
  EXPECT_EQ(Query({"query", "filetype", doc}), "application/x-fernwick");
  const std::string entry = desktop_.Sub("data/applications/" + build_ + ".desktop");
  auto valid = base::Run({"desktop-file-validate", entry}, "", std::chrono::seconds(20));
  ASSERT_TRUE(valid.has_value());
  EXPECT_TRUE(valid->status.ok()) << valid->out << valid->err;

  BrowserEntry("/bin/true");
  base::FakeClock clock;
  loop::Loop loop(clock);
  XdgFileTypes types(loop, program_, build_);
  std::optional<base::Status> stopped;
  types.stopOpening([&](base::Status s) { stopped = std::move(s); });
  ASSERT_TRUE(loop.RunUntil([&] { return stopped.has_value(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(stopped->has_value()) << stopped->error().message();
  EXPECT_EQ(Query({"query", "default", "application/x-fernwick"}), "testbrowser.desktop");
  EXPECT_EQ(types.owner(), appmodel::FileTypeOwner::other("Test Browser"));

  std::optional<base::Status> made;
  types.makeDefault([&](base::Status s) { made = std::move(s); });
  ASSERT_TRUE(loop.RunUntil([&] { return made.has_value(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(made->has_value()) << made->error().message();
  EXPECT_EQ(Query({"query", "default", "application/x-fernwick"}), build_ + ".desktop");
  EXPECT_EQ(types.owner(), appmodel::FileTypeOwner::fernwick());

  // A second registration finds both files as they are; another program
  // rewrites the entry.
  auto before = base::Stat(entry);
  ASSERT_TRUE(RegisterDocumentType(program_, build_).has_value());
  EXPECT_EQ(base::Stat(entry)->ino, before->ino);
  ASSERT_TRUE(RegisterDocumentType("/opt/other/fernwick-app", build_).has_value());
  EXPECT_NE(base::Stat(entry)->ino, before->ino);
  EXPECT_NE(base::ReadFile(entry)->find("\nExec=/opt/other/fernwick-app %F\n"), std::string::npos);
}

TEST_F(DesktopFileTypes, AReadOnlyDefaultsListIsLeftAlone) {
  BrowserEntry("/bin/true");
  const std::string list = desktop_.Sub("config/mimeapps.list");
  const std::string text = *base::ReadFile(list);
  ASSERT_TRUE(base::Chmod(list, 0444).has_value());
  base::FakeClock clock;
  loop::Loop loop(clock);
  XdgFileTypes types(loop, program_, build_);
  auto made = types.makeDefaultNow();
  ASSERT_FALSE(made.has_value());
  EXPECT_NE(made.error().message().find("read-only"), std::string::npos) << made.error().message();
  EXPECT_FALSE(types.stopOpeningNow().has_value());
  EXPECT_EQ(*base::ReadFile(list), text);
}

TEST_F(DesktopFileTypes, OwnerWithoutAnyDefaultAndAnEntryOfThisProgram) {
  base::FakeClock clock;
  loop::Loop loop(clock);
  XdgFileTypes types(loop, program_, build_);
  EXPECT_EQ(types.owner(), appmodel::FileTypeOwner::other());
  // Another entry whose program is this executable is this app too.
  desktop_.SystemEntry("copy.desktop", "[Desktop Entry]\nType=Application\nName=Copy\nExec=" +
                                           base::DesktopExecValue({program_}) + " %F\nMimeType=application/x-fernwick;\n");
  ASSERT_TRUE(RunDesktopTool({"xdg-mime", "default", "copy.desktop", "application/x-fernwick"}).has_value());
  EXPECT_EQ(types.owner(), appmodel::FileTypeOwner::fernwick());
  // With no browser, giving the type back changes nothing and is no error.
  EXPECT_TRUE(types.stopOpeningNow().has_value());
  EXPECT_EQ(Query({"query", "default", "application/x-fernwick"}), "copy.desktop");
}

TEST_F(DesktopFileTypes, BundledPagesOpenInTheBrowsersEntry) {
  const std::string got = desktop_.Sub("opened");
  const std::string script = desktop_.Sub("browser.sh");
  ASSERT_TRUE(base::WriteFile(script, "#!/bin/sh\necho \"$@\" > " + got + ".tmp && mv " + got + ".tmp " + got + "\n",
                              0755).has_value());
  BrowserEntry(script);
  const std::string resources = desktop_.Sub("resources");
  ASSERT_TRUE(base::MkdirAll(resources).has_value());
  ASSERT_TRUE(base::WriteFile(resources + "/dashboard-preview.html", "<html></html>", 0644).has_value());
  EXPECT_FALSE(OpenBundledPage(resources, "missing"));
  ASSERT_TRUE(OpenBundledPage(resources, "dashboard-preview"));
  // The open is not awaited: wait for the browser to be started.
  for (int i = 0; i < 600 && !base::Exists(got); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(base::Exists(got));
  EXPECT_EQ(*base::ReadFile(got), resources + "/dashboard-preview.html\n");
}

TEST_F(DesktopFileTypes, AnHttpsHandlerCountsAsABrowserWhileItsEntryIsThere) {
  EXPECT_FALSE(HasHttpsBrowser());
  BrowserEntry("/usr/bin/true");
  EXPECT_TRUE(HasHttpsBrowser());
  ASSERT_TRUE(base::RemoveAll(desktop_.Sub("system/applications/testbrowser.desktop")).has_value());
  EXPECT_FALSE(HasHttpsBrowser());
}

TEST_F(DesktopFileTypes, DownloadsGoWhereTheDesktopSaysElseIntoDownloads) {
  if (!base::LookPath("xdg-user-dir")) GTEST_SKIP() << "xdg-user-dir is not installed (xdg-user-dirs)";
  EXPECT_EQ(DownloadsFolder(), desktop_.path() + "/Downloads");
  ASSERT_TRUE(base::WriteFile(desktop_.Sub("config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", 0644)
                  .has_value());
  EXPECT_EQ(DownloadsFolder(), desktop_.path() + "/Fetched");
}

TEST(DesktopEntries, ExecQuotingReadsBack) {
  // (A folder of its own: another run of the suite may be writing beside it.)
  const base::ScopedTempDir tmp("fw-exec-entry-");
  for (std::string program : {"/opt/Fern wick/app", "/a/$HOME\\x\"y`z", "/plain/app", "/p/100%"}) {
    const std::string value = base::DesktopExecValue({program, "--open-app", "b"});
    const std::string file = tmp.Sub("exec.desktop");
    ASSERT_TRUE(base::WriteFile(file, "[Desktop Entry]\nExec=" + value + "\n", 0644).has_value());
    auto keys = ReadDesktopEntry(file);
    ASSERT_TRUE(keys);
    std::string exec = keys->at("Exec");
    EXPECT_EQ(ExecProgram(exec), program) << value;
  }
}

}  // namespace
}  // namespace fernwick::app::platform
