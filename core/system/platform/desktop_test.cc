// Desktop facilities: download marks, dialogs, notifications, clipboard,
// login item and opened documents.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/system/platform/clipboard.h"
#include "core/system/platform/desktop_tools.h"
#include "core/system/platform/dialogs.h"
#include "core/system/platform/download_mark.h"
#include "core/system/platform/login_item.h"
#include "core/system/platform/notify.h"
#include "core/system/platform/open_files.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/process.h"
#include "lib/base/xvfb_testing.h"

namespace fernwick::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value.empty()) unsetenv(name);
    else setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

fs::path TestDir(const std::string& tag) {
  // Under the working folder (the build tree, on a disk file system that
  // keeps user attributes), not /tmp.
  fs::path d = fs::current_path() / ("platform-desktop-" + tag + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(DownloadMark, DigestCopyAndWrittenAt) {
  fs::path d = TestDir("mark");
  fs::path a = d / "a.html", b = d / "b.html", plain = d / "plain.html";
  for (auto& p : {a, b, plain}) std::ofstream(p) << "x";
  std::string url = "https://example.com/a.html";
  if (setxattr(a.c_str(), kOriginAttr, url.data(), url.size(), 0) != 0) {
    fs::remove_all(d);
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  std::string spaced = "  " + url + "\n";
  ASSERT_EQ(setxattr(b.c_str(), kOriginAttr, spaced.data(), spaced.size(), 0), 0);

  std::string input = "quarantine";
  input.push_back('\0');
  input += url;
  std::string want = base::HexEncode(base::Sha256(input).substr(0, 16));
  EXPECT_EQ(*MarkDigest(a.string()), want);
  EXPECT_EQ(*MarkDigest(b.string()), want);  // trimmed: the same download
  EXPECT_EQ(*MarkDigest(plain.string()), "");
  EXPECT_TRUE(Downloaded(a.string()));
  EXPECT_FALSE(Downloaded(plain.string()));
  EXPECT_FALSE(LocalSaveMark(a.string()));
  EXPECT_FALSE(MarkDigest((d / "missing").string()));

  // A save through a temporary file keeps the mark; an unmarked file adds none.
  std::string referrer = "https://example.com/";
  ASSERT_EQ(setxattr(a.c_str(), "user.xdg.referrer.url", referrer.data(), referrer.size(), 0), 0);
  fs::path tmp = d / ".a.tmp";
  std::ofstream(tmp) << "new";
  ASSERT_TRUE(KeepDownloadMarkForSave(a.string(), tmp.string()));
  EXPECT_EQ(*MarkDigest(tmp.string()), want);
  char buf[256];
  ssize_t n = getxattr(tmp.c_str(), "user.xdg.referrer.url", buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), referrer);
  ASSERT_TRUE(KeepDownloadMark(plain.string(), b.string()));
  EXPECT_EQ(*MarkDigest(b.string()), want);  // left as it was

  // A copy that kept an old modification time was still written now.
  fs::last_write_time(plain, fs::file_time_type::clock::now() - 48h);
  auto written = WrittenAt(plain.string());
  EXPECT_GT(written, std::chrono::system_clock::now() - 1h);
  fs::remove_all(d);
}

// A stand-in for a desktop tool: records its arguments one per line and
// answers with FAKE_OUT on standard output, FAKE_ERR on standard error and
// FAKE_CODE as exit status.
class FakeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestDir("fake");
    for (std::string tool : {"zenity", "notify-send", "xclip"}) {
      std::ofstream(dir_ / tool) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                        (dir_ / "args").string() +
                                        "\nsleep ${FAKE_SLEEP:-0}\nprintf '%s' \"$FAKE_OUT\"\n"
                                        "printf '%s' \"$FAKE_ERR\" >&2\nexit ${FAKE_CODE:-0}\n";
      fs::permissions(dir_ / tool, fs::perms::owner_all);
    }
    path_ = std::make_unique<ScopedEnv>("PATH", dir_.string() + ":" + std::getenv("PATH"));
    display_ = std::make_unique<ScopedEnv>("DISPLAY", ":fake");
  }
  void TearDown() override {
    unsetenv("FAKE_OUT");
    unsetenv("FAKE_CODE");
    unsetenv("FAKE_SLEEP");
    unsetenv("FAKE_ERR");
    fs::remove_all(dir_);
  }
  void Answer(int code, const std::string& out) {
    setenv("FAKE_CODE", std::to_string(code).c_str(), 1);
    setenv("FAKE_OUT", out.c_str(), 1);
  }
  std::string Args() { return Slurp(dir_ / "args"); }
  fs::path dir_;
  std::unique_ptr<ScopedEnv> path_, display_;
};

TEST_F(FakeTools, ConfirmArgumentsAndAnswers) {
  ConfirmLabels labels{.allow = "Allow", .always = "Always allow"};
  // zenity reads "\n" in a text as a line break and "_" in a label as a
  // shortcut mark: both reach the person as written.
  std::string message = "Let \"page\" read C:\\new_dir?\n" + Item("folder", "/home/me/docs") + "\n" + Item("globe", "x.org");
  Answer(0, "");
  EXPECT_EQ(*Confirm("Title \"q\"", message, {.allow = "Allow my_page", .always = "Always allow"}),
            ConfirmChoice::kAllowOnce);
  EXPECT_EQ(Args(),
            "--no-markup\n--timeout=120\n--title=Title \"q\"\n--question\n--icon-name=dialog-warning\n"
            "--text=Let \"page\" read C:\\\\new_dir?\n\u2022 /home/me/docs\n\u2022 x.org\n"
            "--ok-label=Allow my__page\n--cancel-label=Deny\n--extra-button=Always allow\n--default-cancel\n");
  // An extra button comes back as it was given.
  Answer(1, "Keep my__copy\n");
  EXPECT_EQ(*Confirm("t", "m", {.allow = "Allow", .always = "Keep my_copy"}), ConfirmChoice::kAllowAlways);

  struct Case {
    int code;
    std::string out;
    ConfirmChoice want;
  } cases[] = {
      {1, "", ConfirmChoice::kDeny},                        // cancel button or Escape
      {1, "Always allow\n", ConfirmChoice::kAllowAlways},   // the extra button
      {5, "", ConfirmChoice::kDismissed},                   // gave up after 120 s
      {1, "Something else", ConfirmChoice::kDismissed},
  };
  for (const auto& c : cases) {
    Answer(c.code, c.out);
    auto got = Confirm("t", "m", labels);
    ASSERT_TRUE(got) << c.code << " " << c.out;
    EXPECT_EQ(*got, c.want) << c.code << " " << c.out;
  }
  Answer(255, "");
  EXPECT_FALSE(Confirm("t", "m", labels));

  // With a later label there is no default or cancel button.
  Answer(1, "Deny\n");
  EXPECT_EQ(*Confirm("t", "m", {.allow = "Open", .later = "Later"}), ConfirmChoice::kDeny);
  EXPECT_EQ(Args(), "--no-markup\n--timeout=120\n--title=t\n--question\n--icon-name=dialog-warning\n--text=m\n"
                    "--switch\n--extra-button=Deny\n--extra-button=Open\n");
  Answer(1, "");
  EXPECT_EQ(*Confirm("t", "m", {.allow = "Open", .later = "Later"}), ConfirmChoice::kDismissed);
  EXPECT_EQ(ConfirmChoiceText(static_cast<ConfirmChoice>(7)), "dismissed");
}

TEST_F(FakeTools, ADialogThatCannotOpenTheDisplayIsNoAnswer) {
  // Its toolkit ends with the status of a cancel: each kind of dialog
  // fails as one that cannot be shown, never as the person's refusal.
  Answer(1, "");
  setenv("FAKE_ERR", "(zenity:3084): Gtk-WARNING **: 19:04:57.140: cannot open display: :fake\n", 1);
  auto confirm = Confirm("t", "m", {.allow = "Allow", .always = "Always allow"});
  ASSERT_FALSE(confirm);
  EXPECT_TRUE(confirm.error().Is(kNoDesktop)) << confirm.error().message();
  EXPECT_EQ(confirm.error().message(),
            "platform: no dialog available: zenity cannot open the display: (zenity:3084): Gtk-WARNING **: "
            "19:04:57.140: cannot open display: :fake");
  EXPECT_FALSE(ConfirmWithButtons("t", "m", "Allow"));
  EXPECT_FALSE(PromptSecret("t", "m"));
  EXPECT_FALSE(SelectFolder("p"));
  EXPECT_FALSE(SelectFile("p"));
  // Other words on standard error leave a cancel a cancel.
  setenv("FAKE_ERR", "Gtk-Message: GtkDialog mapped without a transient parent\n", 1);
  EXPECT_EQ(*Confirm("t", "m", {.allow = "Allow"}), ConfirmChoice::kDeny);
  EXPECT_FALSE(*ConfirmWithButtons("t", "m", "Allow"));
}

TEST_F(FakeTools, AWithdrawnQuestionClosesTheDialog) {
  // The person would press Allow a moment later, but the question is
  // withdrawn first: the dialog is closed and nothing is allowed.
  setenv("FAKE_SLEEP", "1", 1);
  Answer(0, "");
  base::Context withdrawn = base::WithCancel(base::Background());
  withdrawn.Cancel();
  EXPECT_EQ(*Confirm("t", "m", {.allow = "Allow"}, withdrawn), ConfirmChoice::kDismissed);
  EXPECT_FALSE(*ConfirmWithButtons("t", "m", "Allow", withdrawn));
  // Not withdrawn, the same answer allows.
  EXPECT_EQ(*Confirm("t", "m", {.allow = "Allow"}), ConfirmChoice::kAllowOnce);
}

TEST_F(FakeTools, TwoButtonsPromptAndFolder) {
  Answer(0, "");
  EXPECT_TRUE(*ConfirmChange("t", "Replace it?", "Replace"));
  EXPECT_NE(Args().find("--ok-label=Replace\n--cancel-label=Cancel\n--default-cancel\n"), std::string::npos);
  Answer(0, "");
  EXPECT_TRUE(*ConfirmChange("t", "Replace a\\n_b?", "Replace_all"));
  EXPECT_NE(Args().find("--text=Replace a\\\\n_b?\n--ok-label=Replace__all\n"), std::string::npos) << Args();
  Answer(1, "");
  EXPECT_FALSE(*ConfirmWithButtons("t", "m", "Allow"));
  EXPECT_NE(Args().find("--cancel-label=Deny\n"), std::string::npos);

  Answer(0, "\nse cret\n");
  auto answer = PromptSecret("Sync", "Enter the key");
  ASSERT_TRUE(answer);
  EXPECT_NE(Args().find("--text=Enter the key\n"), std::string::npos);
  EXPECT_TRUE(answer->given);
  EXPECT_EQ(answer->text, "se cret");
  Answer(1, "");
  EXPECT_FALSE(PromptSecret("Sync", "Enter the key")->given);
  Answer(5, "");
  EXPECT_FALSE(PromptSecret("Sync", "Enter the key"));

  Answer(0, "/home/me/sites\n");
  EXPECT_EQ(SelectFolder("Choose")->path, "/home/me/sites");
  Answer(1, "");
  EXPECT_FALSE(SelectFolder("Choose")->chosen);
  EXPECT_EQ(ChooseFile("x").error().message(), "unsupported operation");
}

TEST_F(FakeTools, NotifyEscapesMarkup) {
  Answer(0, "");
  ASSERT_TRUE(Notify("Saved", "<b>a & b</b> in C:\\new"));
  EXPECT_EQ(Args(), "--app-name=Fernwick\n--\nSaved\n&lt;b&gt;a &amp; b&lt;/b&gt; in C:\\\\new\n");
  Answer(1, "");
  EXPECT_FALSE(Notify("Saved", "x"));
}

TEST(NoDesktop, EveryOperationSaysSo) {
  ScopedEnv display("DISPLAY", "");
  ScopedEnv wayland("WAYLAND_DISPLAY", "");
  auto c = Confirm("t", "m", {.allow = "Allow"});
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Is(kNoDesktop));
  EXPECT_EQ(c.error().message(), "platform: no dialog available: there is no graphical display");
  EXPECT_TRUE(Notify("t", "m").error().Is(kNoDesktop));
  EXPECT_TRUE(CopyText("x").error().Is(kNoDesktop));
  EXPECT_TRUE(ReadText().error().Is(kNoDesktop));
  EXPECT_TRUE(SelectFolder("p").error().Is(kNoDesktop));
}

// A private X server for tests that drive the real tools.
class RealDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "zenity", "xclip", "xdotool"}) {
      if (!base::LookPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    xvfb_ = std::make_unique<base::XvfbDisplay>();
    ASSERT_FALSE(xvfb_->name().empty()) << xvfb_->why();
    env_ = std::make_unique<ScopedEnv>("DISPLAY", xvfb_->name());
  }
  void TearDown() override {
    env_.reset();
    xvfb_.reset();
  }
  // Presses key in the first window whose name is title, once it shows.
  void PressWhenShown(const std::string& title, const std::string& key) {
    for (int i = 0; i < 200; i++) {
      auto r = base::Run({"xdotool", "search", "--name", title}, "", 5s);
      if (r && r->status.ok() && !r->out.empty()) {
        std::string win = r->out.substr(0, r->out.find('\n'));
        (void)base::Run({"xdotool", "windowfocus", "--sync", win}, "", 5s);
        std::this_thread::sleep_for(200ms);
        (void)base::Run({"xdotool", "key", key}, "", 5s);
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  std::unique_ptr<base::XvfbDisplay> xvfb_;
  std::unique_ptr<ScopedEnv> env_;
};

TEST_F(RealDisplay, EscapeAndReturnDenyInZenity) {
  for (const char* key : {"Escape", "Return"}) {
    std::thread presser([&] { PressWhenShown("Fernwick test dialog", key); });
    auto got = Confirm("Fernwick test dialog", "Allow this?", {.allow = "Allow"});
    presser.join();
    ASSERT_TRUE(got) << key << ": " << got.error().message();
    EXPECT_EQ(*got, ConfirmChoice::kDeny) << key;
  }
}

// What the clipboard reads once it holds want, or the last read after ten
// seconds. xclip's copy ends as soon as its background process is forked,
// which on a loaded machine may claim the selection a moment later.
std::string ReadTextOnce(const std::string& want) {
  std::string got;
  for (int i = 0; i < 500; i++) {
    auto r = ReadText();
    got = r ? *r : r.error().message();
    if (got == want) break;
    std::this_thread::sleep_for(20ms);
  }
  return got;
}

TEST_F(RealDisplay, ClipboardRoundTripAndRepair) {
  ASSERT_TRUE(CopyText("copied \u00e9 text"));
  EXPECT_EQ(ReadTextOnce("copied \u00e9 text"), "copied \u00e9 text");
  base::ProcessOptions o;
  o.argv = {"xclip", "-selection", "clipboard", "-in"};
  o.in = base::Stdio::kPipe;
  o.out = o.err = base::Stdio::kNull;
  ASSERT_TRUE(base::Run(o, "bad \xff byte", 10s));
  EXPECT_EQ(ReadTextOnce("bad \xef\xbf\xbd byte"), "bad \xef\xbf\xbd byte");
}

TEST(LoginItem, WrittenAndRemovedTwice) {
  fs::path d = TestDir("login");
  ScopedEnv cfg("XDG_CONFIG_HOME", d.string());
  ASSERT_TRUE(SetLoginItem(true, "/opt/fern wick/bin/fernwick"));
  fs::path item = d / "autostart" / "fernwick.desktop";
  EXPECT_EQ(Slurp(item),
            "[Desktop Entry]\nType=Application\nName=Fernwick\nExec=\"/opt/fern wick/bin/fernwick\"\n"
            "X-GNOME-Autostart-enabled=true\nNoDisplay=true\n");
  EXPECT_EQ(fs::status(item).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(LoginItemText("/a\"b$c"), LoginItemText("/a\"b$c"));
  EXPECT_NE(LoginItemText("/a\"b$c").find("Exec=\"/a\\\\\"b\\\\$c\"\n"), std::string::npos);
  // A percent sign is doubled: "%f" would be a field code.
  EXPECT_NE(LoginItemText("/opt/100%fern/fernwick").find("Exec=\"/opt/100%%fern/fernwick\"\n"), std::string::npos);
  ASSERT_TRUE(SetLoginItem(false, ""));
  EXPECT_FALSE(fs::exists(item));
  EXPECT_TRUE(SetLoginItem(false, ""));
  fs::remove_all(d);
}

TEST(OpenFiles, DeliveredInOrderWithFileAddressesDecoded) {
  std::vector<std::string> got;
  DeliverOpenFile("/dropped/before.html");  // no callback yet: dropped
  OnOpenFile([&](const std::string& p) { got.push_back(p); });
  DeliverOpenFile("/a.html");
  DeliverOpenFile("file:///Users/me/a%20b.html");
  DeliverOpenFile("/c.html");
  EXPECT_EQ(got, (std::vector<std::string>{"/a.html", "/Users/me/a b.html", "/c.html"}));
  OnOpenFile(nullptr);
}

}  // namespace
}  // namespace fernwick::platform
