// The launcher program fernwick-pageapp as the core starts it: a copy of the
// program in a folder of its own, the app's desktop entry and app.json in a
// home of the test's own, copies of the desktop app as folders holding a
// stand-in library and a program that "com.fernwick.Fernwick.desktop"
// entries start, and zenity and xdg-open stubs that record their arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/apps/launchers/apphost_key.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kID[] = "0123456789abcdef";

std::string Read(const std::string& path) { return base::ReadFile(path).value_or(""); }

void Write(const std::string& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, mode);
}

class LiveAppLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    seed_ = base::ReadFile(SIGNING_KEY).value_or("");
    if (seed_.size() != base::kEd25519KeySize) GTEST_SKIP() << "this build signs with a key kept outside it";
    root_ = *base::MakeTempDir("pageapp-");
    home_ = root_ + "/home";
    launcher_ = root_ + "/launcher/fernwick-pageapp";
    fs::create_directories(root_ + "/launcher");
    fs::copy_file(PAGEAPP_BIN, launcher_);
    fs::permissions(launcher_, fs::perms(0755));
    // The stubs: each records its arguments, one a line; zenity answers
    // with ZENITY_ANSWER.
    Write(root_ + "/bin/zenity", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > {}/zenity.log\nexit ${{ZENITY_ANSWER:-1}}\n", root_),
          fs::perms(0755));
    Write(root_ + "/bin/xdg-open", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > {}/xdg-open.log\n", root_),
          fs::perms(0755));
    Entry(fmt::format("[Desktop Entry]\nType=Application\nName=Notes\nX-Fernwick-InstallID={}\n", kID));
    AppJSON(pageapps::AppJSONText(kID));
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  void Entry(const std::string& text) {
    Write(home_ + "/.local/share/applications/fernwick-pageapp-" + kID + ".desktop", text);
  }
  void AppJSON(const std::string& text) { Write(home_ + "/.local/share/fernwick-apps/" + kID + "/app.json", text); }
  // A copy of the desktop app in folder, holding the library at lib signed
  // with seed (the build's own by default), found through an entry in the
  // applications folder of data_dir.
  void Host(const std::string& folder, const std::string& lib, const std::string& data_dir, std::string seed = "") {
    fs::create_directories(folder);
    Write(folder + "/fernwick-app", "#!/bin/sh\n", fs::perms(0755));
    std::string bytes = Read(lib);
    Write(folder + "/libfernwick-apphost.so", bytes);
    Write(folder + "/libfernwick-apphost.so.sig", *base::Ed25519Sign(seed.empty() ? seed_ : seed, base::Sha256(bytes)));
    Write(data_dir + "/applications/com.fernwick.Fernwick.desktop",
          fmt::format("[Desktop Entry]\nType=Application\nName=Fernwick\nExec=\"{}/fernwick-app\" %F\n", folder));
    data_dirs_.push_back(data_dir);
  }

  struct Ran {
    int code = -1;
    std::string zenity, opened, seen;
  };
  Ran Run(const std::string& answer = "1") {
    base::ProcessOptions opts;
    opts.argv = {launcher_, "--app-window", kID};
    std::string dirs;
    for (const auto& d : data_dirs_) dirs += (dirs.empty() ? "" : ":") + d;
    if (dirs.empty()) dirs = root_ + "/nodata";
    opts.env_entries = {"HOME=" + home_, "PATH=" + root_ + "/bin:/usr/bin:/bin", "DISPLAY=:99", "ZENITY_ANSWER=" + answer,
                        "XDG_DATA_DIRS=" + dirs, "FAKE_APPHOST_SEEN=" + root_ + "/seen"};
    opts.in = base::Stdio::kNull;
    opts.out = base::Stdio::kNull;
    opts.err = base::Stdio::kNull;
    for (const char* f : {"/zenity.log", "/xdg-open.log", "/seen"}) fs::remove(root_ + f);
    auto p = base::Process::Start(opts);
    EXPECT_TRUE(p);
    Ran r;
    if (!p) return r;
    auto st = p->Wait();
    if (st && st->signal == 0) r.code = st->code;
    r.zenity = Read(root_ + "/zenity.log");
    r.opened = Read(root_ + "/xdg-open.log");
    r.seen = Read(root_ + "/seen");
    return r;
  }

  std::string seed_, root_, home_, launcher_;
  std::vector<std::string> data_dirs_;
};

std::string Changed(const std::string& name) {
  return fmt::format(
      "--info\n--no-markup\n--timeout=120\n--title={0} was changed after Fernwick installed it\n"
      "--text={0} was changed after Fernwick installed it\n\nOpen Fernwick and install this app again from its HTML "
      "file.\n--ok-label=OK\n",
      name);
}

const std::string kDamaged =
    "--question\n--no-markup\n--timeout=120\n--title=Notes can't open\n--text=Notes can't open\n\nFernwick is damaged "
    "or couldn't be verified. Install Fernwick again from fernwick.dev.\n--ok-label=Get Fernwick\n"
    "--cancel-label=Not Now\n";

TEST_F(LiveAppLauncher, AnAppNotAsInstalledIsChanged) {
  Host(root_ + "/usrlike/fernwick", FAKE_3, root_ + "/data1");
  const std::string entry = home_ + "/.local/share/applications/fernwick-pageapp-" + kID + ".desktop";
  fs::rename(entry, root_ + "/entry.desktop");
  Ran r = Run("0");
  EXPECT_EQ(r.code, 11);
  EXPECT_EQ(r.zenity, Changed("This app"));
  EXPECT_EQ(r.opened, "") << "the changed alert never opens the site";

  fs::create_symlink(root_ + "/entry.desktop", entry);
  EXPECT_EQ(Run().code, 11) << "an entry that is a link";
  fs::remove(entry);
  Entry("[Desktop Entry]\nName=Notes\nX-Fernwick-InstallID=fedcba9876543210\n");
  r = Run();
  EXPECT_EQ(r.code, 11) << "an entry of another app";
  EXPECT_EQ(r.zenity, Changed("Notes"));

  Entry(fmt::format("[Desktop Entry]\nName=Notes\nX-Fernwick-InstallID={}\n", kID));
  for (std::string json : {std::string(R"({"hostBundleId":"com.fernwick.Fernwick"})"),
                           std::string(R"({"hostBundleId":"com.fernwick.Fernwick","teamId":"fw7k2q9mxl"})")}) {
    AppJSON(json);
    r = Run();
    EXPECT_EQ(r.code, 20) << json;
    EXPECT_EQ(r.zenity, Changed("Notes"));
  }
  fs::remove(home_ + "/.local/share/fernwick-apps/" + kID + "/app.json");
  EXPECT_EQ(Run().code, 20) << "no app.json";
  EXPECT_EQ(r.seen, "") << "no library ran";
}

TEST_F(LiveAppLauncher, NoCopyOfTheDesktopAppNeedsFernwick) {
  // The one copy lies in the Trash: it is never tried.
  Host(home_ + "/.local/share/Trash/files/fernwick", FAKE_3, root_ + "/data1");
  for (std::string answer : {"1", "0"}) {
    Ran r = Run(answer);
    EXPECT_EQ(r.code, 21);
    EXPECT_EQ(r.seen, "");
    EXPECT_EQ(r.zenity,
              "--question\n--no-markup\n--timeout=120\n--title=Notes needs Fernwick\n--text=Notes needs Fernwick\n\n"
              "Install Fernwick on this computer, then open Notes again.\n--ok-label=Get Fernwick\n"
              "--cancel-label=Not Now\n");
    EXPECT_EQ(r.opened, answer == "0" ? "https://fernwick.dev\n" : "") << "answer " << answer;
  }
}

TEST_F(LiveAppLauncher, OnlyALibraryThatPassesItsCheckIsLoaded) {
  const std::string host = root_ + "/elsewhere/fernwick";
  const std::string lib = host + "/libfernwick-apphost.so";
  struct Case {
    std::string name;
    std::function<void()> make;
    int code;
  } cases[] = {
      {"signed by another key", [&] { Host(host, FAKE_3, root_ + "/data1", base::Ed25519Generate()->private_key); }, 12},
      {"group-writable", [&] { Host(host, FAKE_3, root_ + "/data1"); fs::permissions(lib, fs::perms(0664)); }, 12},
      {"a link", [&] {
         Host(host, FAKE_3, root_ + "/data1");
         fs::rename(lib, root_ + "/real.so");
         fs::create_symlink(root_ + "/real.so", lib);
       }, 12},
      {"no PageAppMain", [&] { Host(host, FAKE_NONE, root_ + "/data1"); }, 14},
      {"not ELF", [&] {
         Write(root_ + "/text.so", "#!/bin/sh\n");
         Host(host, root_ + "/text.so", root_ + "/data1");
       }, 13},
  };
  for (const auto& c : cases) {
    fs::remove_all(host);
    fs::remove(root_ + "/real.so");
    data_dirs_.clear();
    c.make();
    Ran r = Run();
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.zenity, kDamaged) << c.name;
    EXPECT_EQ(r.seen, "") << c.name;
  }
}

TEST_F(LiveAppLauncher, PageAppMainsResultIsTheExitCode) {
  // The home's copy wins over one elsewhere, whatever the entries' order;
  // the Trash copy is never tried.
  Host(home_ + "/.local/share/Trash/files/fernwick", FAKE_7, root_ + "/data0");
  Host(root_ + "/elsewhere/fernwick", FAKE_3, root_ + "/data1");
  Host(home_ + "/.local/lib/fernwick", FAKE_5, root_ + "/data2");
  Ran r = Run();
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.seen, fmt::format("5 1 {}/.local/share/fernwick-apps/{}/app.json\n", home_, kID));
  EXPECT_EQ(r.zenity, "") << "no alert";

  fs::remove_all(home_ + "/.local/lib/fernwick");
  r = Run();
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.zenity, "") << "no alert";

  // A copy in the launcher's own folder counts as one.
  fs::remove_all(root_ + "/elsewhere");
  data_dirs_.clear();
  Host(root_ + "/launcher", FAKE_5, root_ + "/data3");
  fs::remove(root_ + "/data3/applications/com.fernwick.Fernwick.desktop");
  EXPECT_EQ(Run().code, 5);
}

}  // namespace
}  // namespace fernwick::testing
