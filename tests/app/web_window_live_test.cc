// The in-app web windows over the window manager, the app model, the relay
// and the core built in this tree, on an X server of the test's own
// (1280x1024) with openbox, the test playing the app's entry. The test's
// desktop names no browser for https, so the core's pages open in windows
// of the app: the window's title and size, the page's own save, zoom in
// steps kept for the next window, find in page with its bar, the address
// copied, downloads into the downloads folder under free names, the move
// to a new core port through the real port change; what a page may open,
// its alert, confirm, prompt and file input, its renderer's end, and the
// save asked of it before it is left, closed or the app quits.
#include <QApplication>
#include <QImage>
#include <QClipboard>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/appmodel/app_model.h"
#include "app/film/film_setup.h"
#include "app/hostwire/host_action.h"
#include "app/launch/app_defaults.h"
#include "app/loop/loop.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "app/screens/shell/x_session_testing.h"
#include "app/shellrules/nav_address.h"
#include "app/tessel/color_scheme.h"
#include "app/webwindow/page_rules.h"
#include "app/webwindow/web_downloads.h"
#include "app/webwindow/web_windows.h"
#include "app/update/termination_coordinator.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/tiers/store.h"
#include "core/trust/tiers/verdict.h"
#include "lib/base/file_util.h"
#include "tests/app/live_core.h"
#include "tests/app/recording_client.h"

namespace fernwick::app::webwindow {
namespace {

namespace fs = std::filesystem;
using appmodel::AppModel;
using appmodel::HostAction;
using fernwick::app::testing::LiveCore;
using fernwick::app::testing::RecordingClient;
using fernwick::testing::FreePort;

// The page: a title of its own, the page runtime (its saves), a word twice
// for the find, and the two blob downloads of one click.
constexpr const char* kPage = R"html(<!doctype html>
<html><head><title>Alpha page</title><script src="https://wispjs.fernwick.dev/v1/wisp.js"></script></head>
<body><p>The quick brown fox and the lazy dog.</p><p>Another fox here.</p>
<button id="two" onclick="twoDownloads()">Two</button>
<script>
function twoDownloads() {
  for (let i = 0; i < 2; i++) {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob(["%PDF-1.4 " + i], {type: "application/pdf"}));
    a.download = "x.pdf";
    document.body.appendChild(a);
    a.click();
  }
}
</script>
</body></html>
)html";

// The environment of a desktop with no browser: HOME and the XDG folders
// into the test's home, no system entries.
class NoBrowserDesktop {
 public:
  void Into(const std::string& home) {
    for (const auto& [k, v] : std::map<std::string, std::string>{{"HOME", home},
                                                                 {"XDG_CONFIG_HOME", home + "/.config"},
                                                                 {"XDG_DATA_HOME", home + "/.local/share"},
                                                                 {"XDG_DATA_DIRS", home + "/system"},
                                                                 {"XDG_CONFIG_DIRS", home + "/system-config"}}) {
      const char* was = std::getenv(k.c_str());
      saved_[k] = was ? std::optional<std::string>(was) : std::nullopt;
      ::setenv(k.c_str(), v.c_str(), 1);
    }
    fs::create_directories(home + "/system/applications");
  }
  ~NoBrowserDesktop() {
    for (const auto& [k, v] : saved_) v ? (void)::setenv(k.c_str(), v->c_str(), 1) : (void)::unsetenv(k.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The engine writes a profile's files as it winds down, after the test that
// used it (and the test's folders) ended: the profiles are kept in one folder
// of the run's instead, removed once the engine is gone with the application.
std::string ProfileFolder() {
  static base::ScopedTempDir profiles("fw-web-profiles-");
  return profiles.Sub(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

class LiveWebWindow : public ::testing::Test, protected LiveCore {
 protected:
  void SetUp() override {
    desktop.Into(folders.home);
    downloads = folders.home + "/Downloads";
    page = folders.home + "/H/a.html";
    fs::create_directories(folders.home + "/H");
    std::ofstream(page, std::ios::binary) << kPage;
    auto store = tier::Store::Open(folders.config_dir + "/trust");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Allow(page, tier::BoundCode(*codeset::Of(kPage))));
    defaults = std::make_unique<launch::AppDefaults>(folders.home + "/defaults.json");
    model = AppModel::Make(loop, recorder, relay->last());
    relay->onRestart = [this] { model->hostRestarted(); };
    relay->onOpenURL = [this](const std::string& u) {
      urls.push_back(u);
      if (windows) windows->openHostURL(u);
    };
    windows = std::make_unique<screens::WindowManager>(model, defaults.get());
    windows->openExternalURL = [this](const std::string& u) { browser.push_back(u); };
    web = std::make_unique<WebWindows>(*windows, defaults.get());
    web->profileFolder = ProfileFolder();
    web->openFile = [this](const std::string& p) { viewed.push_back(p); };
    windows->setInAppWindows(web.get());
    ASSERT_TRUE(Start(fmt::format(R"({{"startOnLogin":false,"port":{}}})", FreePort())));
  }
  void TearDown() override {
    if (windows) windows->setInAppWindows(nullptr);
    web.reset();
    windows.reset();
    Stop();
  }
  bool Settled(const std::function<bool()>& pred) { return screens::testing::SettledWithQt(loop, pred); }
  int port() const { return static_cast<int>(model->snapshot().host.port); }
  // Opens the page as `fernwick-app H/a.html` does and waits for its window.
  // The window opened for page: a controller that was not there before (a
  // window closed just now may leave the list meanwhile, so a count would
  // miss the new one).
  SafariWebController* OpenPage() {
    std::set<const SafariWebController*> before;
    for (const auto& c : web->controllers()) before.insert(c.get());
    model->send(HostAction{HostAction::openFile{page}});
    SafariWebController* opened = nullptr;
    Settled([&] {
      for (const auto& c : web->controllers())
        if (!before.contains(c.get())) opened = c.get();
      return opened != nullptr;
    });
    return opened;
  }
  // Another document of the page's, trusted as it is, in a window of its
  // own (windows of one document would save over each other).
  SafariWebController* OpenAnother(const std::string& name) {
    const std::string other = folders.home + "/H/" + name;
    std::ofstream(other, std::ios::binary) << kPage;
    auto store = tier::Store::Open(folders.config_dir + "/trust");
    if (!store || !store->Allow(other, tier::BoundCode(*codeset::Of(kPage)))) return nullptr;
    const std::string was = std::exchange(page, other);
    SafariWebController* c = OpenPage();
    page = was;
    return c;
  }
  bool Loaded(SafariWebController* c, const QString& title = "Alpha page") {
    return Settled([&] { return c->window() && c->window()->title() == title; });
  }
  // Whether the page's runtime came up: its script loads after the title
  // shows.
  bool RuntimeUp(SafariWebController* c) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Run(c, "return !!(window.wisp && window.wisp.save)") != "true") {
      if (std::chrono::steady_clock::now() >= until) return false;
      QTest::qWait(50);
    }
    return true;
  }
  // Runs script in the page; its answer comes back as the page's title.
  std::optional<std::string> Run(SafariWebController* c, const std::string& script) {
    const QString mark = QStringLiteral("answer:");
    QMetaObject::invokeMethod(
        c->webView(), "runJavaScript",
        Q_ARG(QString, QString::fromStdString("document.title = 'answer:' + String((function(){" + script + "})())")));
    if (!Settled([&] { return c->webView()->property("title").toString().startsWith(mark); })) return std::nullopt;
    const std::string out = c->webView()->property("title").toString().mid(mark.size()).toStdString();
    QMetaObject::invokeMethod(c->webView(), "runJavaScript", Q_ARG(QString, "document.title = 'Alpha page'"));
    Settled([&] { return c->webView()->property("title").toString() == "Alpha page"; });
    return out;
  }
  static std::optional<std::string> Origin(const std::string& path) {
    char buf[1024];
    const ssize_t n = ::getxattr(path.c_str(), "user.xdg.origin.url", buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }
  // Clicks the middle of the window's page, as the person would.
  static void ClickPage(SafariWebController* c) {
    c->window()->requestActivate();
    QTest::mouseClick(c->window(), Qt::LeftButton, {}, QPoint(c->window()->width() / 2, c->window()->height() / 2));
  }
  // Sets script going in the page without waiting for it.
  static void Begin(SafariWebController* c, const std::string& script) {
    QMetaObject::invokeMethod(c->webView(), "runJavaScript", Q_ARG(QString, QString::fromStdString(script)));
  }
  // The renderers among this process's descendants.
  static std::vector<pid_t> Renderers() {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string cmd = base::ReadFile(e.path().string() + "/cmdline").value_or("");
      if (cmd.find("--type=renderer") == std::string::npos) continue;
      pid_t p = std::stoi(name);
      for (int hops = 0; hops < 8 && p > 1; ++hops) {
        const std::string stat = base::ReadFile(fmt::format("/proc/{}/stat", p)).value_or("");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) break;
        p = std::atoi(stat.c_str() + close + 4);
        if (p == ::getpid()) {
          out.push_back(std::stoi(name));
          break;
        }
      }
    }
    return out;
  }
  // The kit's scheme, light or dark, for the pictures.
  void SetDark(bool dark) {
    const int scheme = qmlTypeId("Tessel", 1, 0, "TesselScheme");
    ASSERT_GE(scheme, 0);
    windows->engine().singletonInstance<tessel::TesselScheme*>(scheme)->setDark(dark);
  }
  // The app's quit sequence after its windows saved: "host.quit" reaches
  // the core, which ends.
  void ExpectQuitEndsTheCore() {
    struct NoQuestions : update::QuitPresenter {
      void askAboutUnsaved(const std::vector<std::string>&, std::function<void(update::QuitChoice)> done) override {
        done(update::QuitChoice::cancel);
      }
    } presenter;
    update::TerminationCoordinator quit(loop, *recorder, *host, presenter);
    std::optional<bool> ends;
    quit.quit(false, [&](bool e) { ends = e; });
    ASSERT_TRUE(Settled([&] { return ends.has_value(); })) << host->stderrTail();
    EXPECT_TRUE(*ends);
    EXPECT_EQ(performed("host.quit").size(), 1u);
    ASSERT_TRUE(Settled([&] { return !host->supervising(); }));
    EXPECT_EQ(host->exitStatus(), 0) << host->stderrTail();
  }
  std::vector<std::string> performed(const std::string& type) const {
    std::vector<std::string> out;
    for (const hostwire::HostAction& a : recorder->performed)
      if (auto w = hostwire::wire(a); w && w->type == type) out.push_back(w->type);
    return out;
  }

  NoBrowserDesktop desktop;
  std::string page, downloads;
  std::unique_ptr<launch::AppDefaults> defaults;
  std::shared_ptr<RecordingClient> recorder = std::make_shared<RecordingClient>(relay);
  std::shared_ptr<AppModel> model;
  std::unique_ptr<screens::WindowManager> windows;
  std::unique_ptr<WebWindows> web;
  std::vector<std::string> urls, browser, viewed;
};

TEST_F(LiveWebWindow, ThePageOpensInAWindowTitledAndSizedAndItsOwnSaveWritesTheFile) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  EXPECT_TRUE(browser.empty());
  EXPECT_EQ(c->window()->title(), "a.html");
  ASSERT_TRUE(Loaded(c)) << c->window()->title().toStdString();
  EXPECT_EQ(c->window()->size(), QSize(1120, 760));
  ASSERT_TRUE(screens::testing::waitFor([&] { return c->window()->isExposed(); }));
  const auto frame = screens::testing::geometry(c->window()->winId());
  EXPECT_EQ(frame.at("WIDTH"), 1120);
  EXPECT_EQ(frame.at("HEIGHT"), 760);

  ASSERT_TRUE(RuntimeUp(c));
  QMetaObject::invokeMethod(
      c->webView(), "runJavaScript",
      Q_ARG(QString, "document.body.insertAdjacentHTML('beforeend', '<p>saved from the window</p>');"
                     "window.wisp.save.force().then(r => { document.title = 'flushed:' + JSON.stringify(r) },"
                     " e => { document.title = 'flushed:' + e })"));
  ASSERT_TRUE(Settled([&] { return c->webView()->property("title").toString().startsWith("flushed:"); }));
  EXPECT_TRUE(c->webView()->property("title").toString().contains("\"ok\":true"))
      << c->webView()->property("title").toString().toStdString();
  ASSERT_TRUE(Settled([&] {
    auto text = base::ReadFile(page);
    return text && text->find("saved from the window") != std::string::npos;
  })) << host->stderrTail();
  ASSERT_TRUE(Settled([&] {
    for (const auto& d : model->snapshot().documents)
      if (d.name == "a.html") return true;
    return false;
  }));

  // The window as it shows, with its find bar open, beside the test.
  c->act("showFind");
  for (char ch : std::string("fox")) QTest::keyClick(c->window(), ch);
  ASSERT_TRUE(Settled([&] { return c->activeMatch() == 1; }));
  QTest::qWait(300);
  const QImage shot = c->window()->grabWindow();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QStringLiteral(FW_SHOTS_DIR "/web-window-live.png")));

  // A narrower screen: the window fits it with 24 to spare.
  web->availableArea = [] { return QRect(0, 0, 1000, 1024); };
  SafariWebController* narrow = web->openNew(std::nullopt, port(), false, false);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow->window()->width(), 976);
  EXPECT_EQ(narrow->window()->title(), "Fernwick");
}

TEST_F(LiveWebWindow, WithABrowserForHttpsNoWindowOpensAndTheAddressReachesIt) {
  const std::string apps = folders.home + "/system/applications";
  std::ofstream(apps + "/testbrowser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=/bin/true %u\nMimeType=x-scheme-handler/https;\n";
  fs::create_directories(folders.home + "/.config");
  std::ofstream(folders.home + "/.config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=testbrowser.desktop\n";
  model->send(HostAction{HostAction::openFile{page}});
  ASSERT_TRUE(Settled([&] { return !browser.empty(); })) << host->stderrTail();
  EXPECT_TRUE(web->controllers().empty());
  EXPECT_EQ(browser, urls);
}

TEST_F(LiveWebWindow, ZoomMovesInStepsAndTheNextWindowOpensAtTheKeptValue) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  EXPECT_DOUBLE_EQ(c->zoom(), 1.0);
  struct Case {
    double from, in, out;
  };
  for (const Case& k : {Case{1.0, 1.1, 0.9}, Case{1.2, 1.25, 1.1}, Case{3.0, 3.0, 2.5}, Case{0.5, 0.67, 0.5},
                        Case{0.3, 0.5, 0.5}, Case{4.0, 3.0, 3.0}}) {
    c->webView()->setProperty("zoomFactor", k.from);
    c->zoomIn();
    EXPECT_NEAR(c->zoom(), k.in, 1e-6) << k.from;
    EXPECT_NEAR(launch::AppDefaults(defaults->path()).number(kPageZoomKey), k.in, 1e-6) << k.from;
    c->webView()->setProperty("zoomFactor", k.from);
    c->zoomOut();
    EXPECT_NEAR(c->zoom(), k.out, 1e-6) << k.from;
  }
  // The keys: Ctrl+= and Ctrl++ both zoom in.
  c->actualSize();
  c->window()->requestActivate();
  ASSERT_TRUE(screens::testing::waitFor([&] { return c->window()->isActive(); }));
  QTest::keyClick(c->window(), Qt::Key_Equal, Qt::ControlModifier);
  ASSERT_TRUE(Settled([&] { return std::abs(c->zoom() - 1.1) < 1e-6; })) << c->zoom();
  QTest::keyClick(c->window(), Qt::Key_Plus, Qt::ControlModifier);
  ASSERT_TRUE(Settled([&] { return std::abs(c->zoom() - 1.25) < 1e-6; })) << c->zoom();

  SafariWebController* next = web->openNew(std::nullopt, port(), false, false);
  ASSERT_NE(next, nullptr);
  EXPECT_NEAR(next->zoom(), 1.25, 1e-6);
  ASSERT_TRUE(defaults->setNumber(kPageZoomKey, 0));
  SafariWebController* plain = web->openNew(std::nullopt, port(), false, false);
  ASSERT_NE(plain, nullptr);
  EXPECT_NEAR(plain->zoom(), 1.0, 1e-6);
}

TEST_F(LiveWebWindow, FindSaysWhenNothingMatchesAndTheBarKeys) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  c->act("showFind");
  ASSERT_TRUE(c->findBarVisible());
  auto* field = c->window()->findChild<QQuickItem*>("findField");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(screens::testing::waitFor([&] { return field->hasActiveFocus(); }));
  for (char ch : std::string("zzz")) QTest::keyClick(c->window(), ch);
  ASSERT_TRUE(Settled([&] { return c->findStatus() == "No matches"; }));
  auto* status = c->window()->findChild<QQuickItem*>("findStatus");
  EXPECT_EQ(status->property("text").toString(), "No matches");

  field->setProperty("text", "");
  for (char ch : std::string("fox")) QTest::keyClick(c->window(), ch);
  ASSERT_TRUE(Settled([&] { return c->findStatus().isEmpty() && c->activeMatch() == 1; })) << c->activeMatch();
  QTest::keyClick(c->window(), Qt::Key_Return);
  ASSERT_TRUE(Settled([&] { return c->activeMatch() == 2; })) << c->activeMatch();
  QTest::keyClick(c->window(), Qt::Key_Return, Qt::ShiftModifier);
  ASSERT_TRUE(Settled([&] { return c->activeMatch() == 1; })) << c->activeMatch();
  QTest::keyClick(c->window(), Qt::Key_Escape);
  ASSERT_TRUE(Settled([&] { return !c->findBarVisible(); }));
  EXPECT_FALSE(c->window()->findChild<QQuickItem*>("findBar")->isVisible());
  EXPECT_TRUE(c->findStatus().isEmpty());

  // The page's selection becomes the search, the bar showing it.
  ASSERT_EQ(Run(c, "const r = document.createRange(); r.selectNodeContents(document.querySelector('p'));"
                   "const s = window.getSelection(); s.removeAllRanges(); s.addRange(r); return 'selected'"),
            "selected");
  c->act("useSelection");
  ASSERT_TRUE(Settled([&] { return c->findBarVisible(); }));
  EXPECT_EQ(field->property("text").toString(), "The quick brown fox and the lazy dog.");
}

// The texts of a page's panel: its title, then its buttons.
std::vector<std::string> PanelTexts(QQuickWindow* w) {
  std::vector<std::string> out{w->property("alertTitle").toString().toStdString()};
  for (const QVariant& b : w->property("buttons").toList())
    out.push_back(b.toMap().value("title").toString().toStdString());
  return out;
}

TEST_F(LiveWebWindow, ThePagesPanelsAskInTheirOwnWindowAndAFileInputChooses) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  const auto title = [&] { return c->webView()->property("title").toString().toStdString(); };
  const auto answer = [&](int index) {
    QQuickWindow* w = c->panel();
    QMetaObject::invokeMethod(w, "answered", Q_ARG(int, index));
    return Settled([&] { return c->panel() == nullptr; });
  };
  // An alert: the page's message with OK alone, modal to its window; the
  // page goes on once it is answered.
  Begin(c, "alert('Saved <b>twice</b>'); document.title = 'after the alert'");
  ASSERT_TRUE(Settled([&] { return c->panel() != nullptr; }));
  EXPECT_EQ(PanelTexts(c->panel()), (std::vector<std::string>{"Saved <b>twice</b>", "OK"}));
  EXPECT_EQ(c->panel()->transientParent(), c->window());
  EXPECT_EQ(c->panel()->modality(), Qt::WindowModal);
  EXPECT_EQ(title(), "Alpha page");
  ASSERT_TRUE(answer(0));
  ASSERT_TRUE(Settled([&] { return title() == "after the alert"; }));

  // A confirm: OK is true, Cancel false.
  for (const auto& [index, result] : {std::pair{0, "true"}, std::pair{1, "false"}}) {
    Begin(c, "document.title = 'confirm:' + confirm('Delete everything?')");
    ASSERT_TRUE(Settled([&] { return c->panel() != nullptr; }));
    EXPECT_EQ(PanelTexts(c->panel()), (std::vector<std::string>{"Delete everything?", "OK", "Cancel"}));
    ASSERT_TRUE(answer(index));
    ASSERT_TRUE(Settled([&] { return title() == std::string("confirm:") + result; })) << title();
  }

  // A prompt: its field 260 x 24 holds the default text; OK gives what
  // the person typed, Cancel nothing.
  Begin(c, "document.title = 'prompt:' + prompt('Your name?', 'x')");
  ASSERT_TRUE(Settled([&] { return c->panel() != nullptr; }));
  QQuickWindow* p = c->panel();
  EXPECT_EQ(PanelTexts(p), (std::vector<std::string>{"Your name?", "OK", "Cancel"}));
  auto* field = p->findChild<QQuickItem*>("panelField");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->isVisible());
  EXPECT_EQ(field->property("text").toString(), "x");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
  ASSERT_TRUE(Settled([&] { return field->size() == QSizeF(260, 24); })) << field->width() << "x" << field->height();
  p->requestActivate();
  ASSERT_TRUE(screens::testing::waitFor([&] { return p->isActive() && field->hasActiveFocus(); }));
  QTest::keyClick(p, Qt::Key_A, Qt::ControlModifier);
  for (char ch : std::string("Ada")) QTest::keyClick(p, ch);
  ASSERT_TRUE(Settled([&] { return p->property("text").toString() == "Ada"; }));
  for (bool dark : {false, true}) {
    SetDark(dark);
    QTest::qWait(300);
    EXPECT_TRUE(p->grabWindow().save(
        QString::fromStdString(fmt::format("{}/web-prompt-panel-{}.png", FW_SHOTS_DIR, dark ? "dark" : "light"))));
  }
  SetDark(false);
  QTest::keyClick(p, Qt::Key_Return);
  ASSERT_TRUE(Settled([&] { return title() == "prompt:Ada"; })) << title();
  Begin(c, "document.title = 'prompt:' + prompt('Your name?')");
  ASSERT_TRUE(Settled([&] { return c->panel() != nullptr; }));
  EXPECT_EQ(c->panel()->findChild<QQuickItem*>("panelField")->property("text").toString(), "");
  ASSERT_TRUE(answer(1));
  ASSERT_TRUE(Settled([&] { return title() == "prompt:null"; })) << title();

  // A file input that takes several files: the chooser is asked so, and
  // the page gets what was chosen; a cancelled chooser gives it nothing.
  const std::string chosen = folders.home + "/H/notes.txt";
  std::ofstream(chosen) << "notes";
  std::vector<std::string> asked;
  std::optional<std::vector<std::string>> give = std::vector<std::string>{chosen};
  web->chooseFiles = [&](bool multiple, bool folders,
                         std::function<void(std::optional<std::vector<std::string>>)> done) {
    asked.push_back(fmt::format("multiple={} folders={}", multiple, folders));
    done(give);
  };
  ASSERT_EQ(Run(c, "document.body.style.minHeight = '100vh';"
                   "const input = document.createElement('input'); input.type = 'file'; input.multiple = true;"
                   "input.onchange = () => { document.title = 'files:' + [...input.files].map(f => f.name).join(','); };"
                   "input.oncancel = () => { document.title = 'files:none'; };"
                   "document.body.appendChild(input); document.body.addEventListener('click', () => input.click());"
                   "return 'set'"),
            "set");
  ClickPage(c);
  ASSERT_TRUE(Settled([&] { return title() == "files:notes.txt"; })) << title();
  EXPECT_EQ(asked, (std::vector<std::string>{"multiple=true folders=false"}));
  // Cancelled: answered all the same, so that the next click asks again.
  give.reset();
  ClickPage(c);
  ASSERT_TRUE(Settled([&] { return asked.size() == 2; }));
  ClickPage(c);
  ASSERT_TRUE(Settled([&] { return asked.size() == 3; }));

  QMetaObject::invokeMethod(c->webView(), "runJavaScript", Q_ARG(QString, "document.title = '   '"));
  ASSERT_TRUE(Settled([&] { return c->window()->title() == "a.html"; }))
      << c->window()->title().toStdString() << " / " << title();
}

TEST_F(LiveWebWindow, APageLoopingAlertsHoldsOnlyItsOwnWindowAndTheQuitGoesOn) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  SafariWebController* other = OpenAnother("b.html");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(Loaded(other));
  const pid_t looping = static_cast<pid_t>(c->webView()->property("renderProcessPid").toLongLong());
  Begin(c, "for (;;) alert('again')");
  // Each answer brings the next alert: the page is held, and only its own
  // window.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Settled([&] { return c->panel() != nullptr; }));
    QQuickWindow* p = c->panel();
    EXPECT_EQ(p->modality(), Qt::WindowModal);
    QMetaObject::invokeMethod(p, "answered", Q_ARG(int, 0));
    ASSERT_TRUE(Settled([&] { return c->panel() != p; }));
  }
  ASSERT_TRUE(Settled([&] { return c->panel() != nullptr; }));
  // The other window's page goes on, its own alert too.
  EXPECT_EQ(Run(other, "return 6 * 7"), "42");
  Begin(other, "alert('from the other'); document.title = 'other done'");
  ASSERT_TRUE(Settled([&] { return other->panel() != nullptr; }));
  EXPECT_EQ(other->panel()->property("alertTitle").toString(), "from the other");
  QMetaObject::invokeMethod(other->panel(), "answered", Q_ARG(int, 0));
  ASSERT_TRUE(Settled([&] { return other->webView()->property("title").toString() == "other done"; }));

  // The quit: the held page cannot save, so the person is asked over its
  // alert; quitting anyway ends the core.
  c->flushTimeout = std::chrono::milliseconds(1000);
  std::optional<bool> flushed;
  windows->flushSafariWindowsBeforeQuit([&](bool ok) { flushed = ok; });
  ASSERT_TRUE(Settled([&] { return c->question() != nullptr; }));
  EXPECT_EQ(c->question()->property("message").toString(),
            "Fernwick couldn't save them. Quit anyway and lose them?");
  QMetaObject::invokeMethod(c->question(), "answered", Q_ARG(int, 1));
  ASSERT_TRUE(Settled([&] { return flushed.has_value(); }));
  EXPECT_TRUE(*flushed);
  ExpectQuitEndsTheCore();
  // The page loops on in its renderer, which the program's own end takes
  // with it. This test program goes on to open other pages of the same
  // site, which that renderer would be given and hold.
  const auto ours = Renderers();
  ASSERT_GT(looping, 0);
  ASSERT_EQ(std::count(ours.begin(), ours.end(), looping), 1);
  ::kill(looping, SIGKILL);
  ASSERT_TRUE(Settled([&] {
    const auto now = Renderers();
    return std::count(now.begin(), now.end(), looping) == 0;
  }));
}

TEST_F(LiveWebWindow, BackAndForwardFollowThePagesHistory) {
  const std::string second = folders.home + "/H/b.html";
  const std::string b = "<!doctype html><html><head><title>Beta page</title></head><body><p>b</p></body></html>\n";
  std::ofstream(second, std::ios::binary) << b;
  // The core serves b.html once it has been opened: in a window of its
  // own, whose address the first window then goes to.
  const std::string aPage = std::exchange(page, second);
  SafariWebController* other = OpenPage();
  ASSERT_NE(other, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(other, "Beta page"));
  const http::URL bURL = *other->currentOrInitialURL();
  other->window()->close();
  page = aPage;
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  EXPECT_FALSE(c->webView()->property("canGoBack").toBool());
  c->act("back");  // nothing to go back to
  c->load(bURL);
  ASSERT_TRUE(Loaded(c, "Beta page")) << c->window()->title().toStdString() << "\n" << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return c->webView()->property("canGoBack").toBool(); }));
  c->act("back");
  ASSERT_TRUE(Loaded(c, "Alpha page"));
  c->window()->requestActivate();
  ASSERT_TRUE(screens::testing::waitFor([&] { return c->window()->isActive(); }));
  QTest::keyClick(c->window(), Qt::Key_Right, Qt::AltModifier);
  ASSERT_TRUE(Loaded(c, "Beta page"));
  QTest::keyClick(c->window(), Qt::Key_BracketLeft, Qt::ControlModifier);
  ASSERT_TRUE(Loaded(c, "Alpha page"));
}

TEST_F(LiveWebWindow, CopyAddressLeavesTheEntrysQueryOutAndIsOffOnABlankWindow) {
  std::vector<std::string> copied;
  web->copyToPasteboard = [&](const std::string& t) { copied.push_back(t); };
  const int p = port();
  SafariWebController* entry = web->openNew(
      shellrules::SafariNavigation::ParseAddress(fmt::format("http://fernwick.localhost:{}/enter?token=abc#x", p)), p,
      false, false);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->canCopyAddress());
  entry->act("copyAddress");
  EXPECT_EQ(copied, (std::vector<std::string>{fmt::format("http://fernwick.localhost:{}/", p)}));
  SafariWebController* blank = web->openNew(std::nullopt, p, false, false);
  ASSERT_NE(blank, nullptr);
  EXPECT_FALSE(blank->canCopyAddress());
  blank->act("copyAddress");
  EXPECT_EQ(copied.size(), 1u);
}

TEST_F(LiveWebWindow, DownloadsTakeFreeNamesOutsideOnesAreCancelledAndNoNameIsSaid) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  // The page's script alone starts no download.
  ASSERT_EQ(Run(c, "twoDownloads(); return 'started'"), "started");
  for (int i = 0; i < 50; ++i) QTest::qWait(20);
  EXPECT_FALSE(fs::exists(downloads + "/x.pdf"));
  // A download offered on another loopback port is cancelled.
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
  int asked = 0;
  QObject::connect(&other, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = other.nextPendingConnection()) {
      ++asked;
      QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
        s->readAll();
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                 "Content-Disposition: attachment; filename=\"outside.bin\"\r\nContent-Length: 3\r\n"
                 "Connection: close\r\n\r\nabc");
        s->disconnectFromHost();
      });
    }
  });
  // A page's script alone, may not go there:
  // nothing is asked of it and nothing is written.
  ASSERT_EQ(Run(c, fmt::format("const a = document.createElement('a'); a.href = 'http://127.0.0.1:{}/outside.bin';"
                               "document.body.appendChild(a); a.click(); return 'clicked'",
                               other.serverPort())),
            "clicked");
  for (int i = 0; i < 50; ++i) QTest::qWait(20);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(fs::exists(downloads + "/outside.bin"));
  EXPECT_TRUE(web->downloads()->destinations().empty());

  // Within seconds of the person's click it does.
  ClickPage(c);
  ASSERT_EQ(Run(c, "twoDownloads(); return 'clicked'"), "clicked");
  ASSERT_TRUE(Settled([&] {
    return fs::exists(downloads + "/x.pdf") && fs::exists(downloads + "/x 2.pdf") &&
           web->downloads()->destinations().empty();
  }));
  EXPECT_EQ(fs::status(downloads + "/x.pdf").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const std::string pageURL = c->currentOrInitialURL()->String();
  EXPECT_EQ(Origin(downloads + "/x.pdf"), pageURL);
  EXPECT_EQ(Origin(downloads + "/x 2.pdf"), pageURL);
  EXPECT_EQ(*base::ReadFile(downloads + "/x 2.pdf"), "%PDF-1.4 1");

  // Every name taken: the window says so.
  for (int n = 3; n <= 999; ++n) std::ofstream(fmt::format("{}/x {}.pdf", downloads, n));
  ClickPage(c);
  ASSERT_EQ(Run(c, "twoDownloads(); return 'clicked'"), "clicked");
  ASSERT_TRUE(Settled([&] { return web->downloadAlert() != nullptr; }));
  EXPECT_EQ(web->downloadAlert()->property("alertTitle").toString(), "x.pdf couldn't be downloaded.");
  EXPECT_EQ(web->downloadAlert()->transientParent(), c->window());
  EXPECT_EQ(web->downloadAlert()->modality(), Qt::WindowModal);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(web->downloadAlert()));
  QTest::qWait(200);
  EXPECT_TRUE(web->downloadAlert()->grabWindow().save(QStringLiteral(FW_SHOTS_DIR "/web-download-failed.png")));
}

TEST_F(LiveWebWindow, PrintMakesAPdfInTheDownloadsFolderAndOpensIt) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  fs::create_directories(downloads);
  std::ofstream(downloads + "/Alpha page.pdf") << "taken";
  c->act("print");
  ASSERT_TRUE(Settled([&] { return !viewed.empty(); }));
  EXPECT_EQ(viewed, (std::vector<std::string>{downloads + "/Alpha page 2.pdf"}));
  EXPECT_TRUE(base::ReadFile(viewed[0])->starts_with("%PDF-"));
  EXPECT_EQ(*base::ReadFile(downloads + "/Alpha page.pdf"), "taken");
}

TEST_F(LiveWebWindow, APortMoveReloadsAServedPageAndOpensTheDashboardOnce) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  const int old = port();
  const std::string path = c->currentOrInitialURL()->path;
  const auto dash = shellrules::SafariNavigation::ParseAddress(fmt::format("http://fernwick.localhost:{}/", old));
  // Two windows that stand for the dashboard (not loaded, so that only a
  // load of this app's own would give their views an address).
  SafariWebController* d1 = web->openNew(dash, old, false, false);
  SafariWebController* d2 = web->openNew(dash, old, false, false);
  ASSERT_TRUE(d1 && d2);
  const size_t opensBefore = performed("dashboard.open").size();

  const int next = FreePort();
  model->send(HostAction{HostAction::setPort{next, true}});
  ASSERT_TRUE(Settled([&] { return port() == next; })) << host->stderrTail();
  ASSERT_TRUE(Settled([&] {
    auto u = c->currentOrInitialURL();
    return u && u->Port() == std::to_string(next) && c->window()->title() == "Alpha page";
  })) << host->stderrTail();
  EXPECT_EQ(c->currentOrInitialURL()->path, path);
  ASSERT_TRUE(Settled([&] { return performed("dashboard.open").size() > opensBefore; }));
  for (int i = 0; i < 20; ++i) QTest::qWait(20);
  EXPECT_EQ(performed("dashboard.open").size(), opensBefore + 1);
  // Neither dashboard window was reloaded by the move: the first still has
  // no page, and only the core's dashboard open reached a window, the last.
  EXPECT_TRUE(d1->webView()->property("url").toUrl().isEmpty());
  EXPECT_EQ(d1->currentOrInitialURL()->Port(), std::to_string(next));
  ASSERT_TRUE(Settled([&] { return d2->webView()->property("url").toUrl().port() == next; }));
}

// The web engine renders through OpenGL here, not the software scene graph
// the X tests' main asks for.
class WithWebEngine : public ::testing::Environment {
 public:
  void SetUp() override { qunsetenv("QT_QUICK_BACKEND"); }
};

TEST_F(LiveWebWindow, OneInputLetsOnePopupOrOutsidePageThroughAndScriptAloneNone) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  const std::string shown = c->currentOrInitialURL()->String();
  // An outside link followed by script, with no click: nothing opens and
  // the page stays.
  EXPECT_EQ(Run(c, "const a = document.createElement('a'); a.href = 'https://outside.example/link';"
                   "document.body.appendChild(a); a.click(); return 'followed'"),
            "followed");
  EXPECT_EQ(Run(c, "window.open('https://outside.example/popup'); window.open(''); return 'opened'"), "opened");
  ASSERT_TRUE(Loaded(c));
  EXPECT_TRUE(browser.empty());
  EXPECT_EQ(web->controllers().size(), 1u);
  EXPECT_EQ(c->currentOrInitialURL()->String(), shown);

  // One click whose page opens two pop-ups: one window.
  ASSERT_EQ(Run(c, "document.body.style.minHeight = '100vh';"
                   "window.mode = 'two'; document.body.addEventListener('click', () => {"
                   "  if (window.mode === 'two') { window.opened = [window.open(''), window.open('')]; }"
                   "  if (window.mode === 'outside') { window.open('https://outside.example/popup'); window.open(''); }"
                   "}); return 'set'"),
            "set");
  ClickPage(c);
  ASSERT_TRUE(Settled([&] { return web->controllers().size() == 2; }));
  SafariWebController* popup = web->controllers().back().get();
  for (int i = 0; i < 20; ++i) QTest::qWait(25);
  EXPECT_EQ(web->controllers().size(), 2u);
  EXPECT_TRUE(popup->lastInput().has_value());

  // The pop-up's first address goes outside: the browser takes it (on the
  // click that opened it) and the empty pop-up closes.
  Begin(popup, "location.href = 'https://outside.example/first'");
  ASSERT_TRUE(Settled([&] { return web->controllers().size() == 1; }));
  EXPECT_EQ(browser, (std::vector<std::string>{"https://outside.example/first"}));

  // An outside pop-up of one click goes to the browser; the second open
  // of that click gets nothing.
  ASSERT_EQ(Run(c, "window.mode = 'outside'; return 'set'"), "set");
  ClickPage(c);
  ASSERT_TRUE(Settled([&] { return browser.size() == 2; }));
  EXPECT_EQ(browser.back(), "https://outside.example/popup");
  for (int i = 0; i < 20; ++i) QTest::qWait(25);
  EXPECT_EQ(web->controllers().size(), 1u);
}

TEST_F(LiveWebWindow, AWindowClosedByItsPageAndByThePersonEndsOnce) {
  int ended = 0;
  WebContext context;
  context.engine = &windows->engine();
  context.profile = web->profile();
  SafariWebController c(std::nullopt, port(), context, [&](SafariWebController*) { ++ended; });
  ASSERT_NE(c.window(), nullptr);
  c.window()->show();
  SafariWebController* opened = OpenPage();
  ASSERT_NE(opened, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(opened));
  c.load(*opened->currentOrInitialURL());
  ASSERT_TRUE(Loaded(&c));
  Begin(&c, "window.close()");
  c.window()->close();
  ASSERT_TRUE(Settled([&] { return !c.window()->isVisible(); }));
  for (int i = 0; i < 20; ++i) QTest::qWait(25);
  c.act("close");
  EXPECT_EQ(ended, 1);
}

TEST_F(LiveWebWindow, ACrashedPageComesBackAndTwiceInAMinuteAsks) {
  loop::Time clock = std::chrono::steady_clock::now();
  web->now = [&] { return clock; };
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  // The page's title marked, then its own renderer killed (not the one
  // of the page runtime's shared worker): a reload shows the page's own
  // title again. A renderer is killed only once its page has loaded.
  const auto pageRenderer = [&] { return static_cast<pid_t>(c->webView()->property("renderProcessPid").toLongLong()); };
  pid_t killed = 0;
  const auto killRenderer = [&] {
    Begin(c, "document.title = 'before the end'");
    if (!Settled([&] { return c->webView()->property("title").toString() == "before the end"; })) return false;
    killed = pageRenderer();
    const auto ours = Renderers();
    if (killed <= 0 || std::count(ours.begin(), ours.end(), killed) == 0) return false;
    ::kill(killed, SIGKILL);
    return Settled([&] {
      const auto now = Renderers();
      return std::count(now.begin(), now.end(), killed) == 0;
    });
  };
  const auto reloaded = [&] {
    return Settled([&] {
      const pid_t now = pageRenderer();
      return now > 0 && now != killed && c->webView()->property("title").toString() == "Alpha page" &&
             !c->webView()->property("loading").toBool();
    });
  };
  // The first end: reloaded without a question.
  ASSERT_TRUE(reloaded());
  ASSERT_TRUE(killRenderer());
  ASSERT_TRUE(reloaded()) << host->stderrTail();
  EXPECT_EQ(c->question(), nullptr);

  // Again 10 s later: asked; Reload reloads.
  clock += std::chrono::seconds(10);
  ASSERT_TRUE(killRenderer());
  ASSERT_TRUE(Settled([&] { return c->question() != nullptr; }));
  QQuickWindow* q = c->question();
  // Further ends while it asks (the view reports them as they come) leave
  // the question to decide: no reload under it.
  c->rendererEnded(false);
  c->rendererEnded(true);
  for (int i = 0; i < 20; ++i) QTest::qWait(25);
  EXPECT_EQ(c->question(), q);
  EXPECT_EQ(c->webView()->property("title").toString(), "before the end");
  EXPECT_EQ(q->property("alertTitle").toString(), "before the end stopped working");
  EXPECT_EQ(q->property("message").toString(), "The page stopped twice in a minute. Reload it, or close the window.");
  const QVariantList buttons = q->property("buttons").toList();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[0].toMap().value("title").toString(), "Reload");
  EXPECT_EQ(buttons[1].toMap().value("title").toString(), "Close");
  EXPECT_EQ(q->transientParent(), c->window());
  EXPECT_EQ(q->modality(), Qt::WindowModal);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(q));
  const int scheme = qmlTypeId("Tessel", 1, 0, "TesselScheme");
  ASSERT_GE(scheme, 0);
  auto* tessel = windows->engine().singletonInstance<tessel::TesselScheme*>(scheme);
  for (bool dark : {false, true}) {
    tessel->setDark(dark);
    QTest::qWait(300);
    EXPECT_TRUE(q->grabWindow().save(QString::fromStdString(fmt::format(
        "{}/web-crash-question-{}.png", FW_SHOTS_DIR, dark ? "dark" : "light"))));
  }
  tessel->setDark(false);
  QMetaObject::invokeMethod(q, "answered", Q_ARG(int, 0));
  ASSERT_TRUE(Settled([&] { return c->question() == nullptr; }));
  ASSERT_TRUE(reloaded());

  // 61 s after that: silently again. A renderer that ended by itself
  // just before is no crash: it does not count.
  clock += std::chrono::seconds(61);
  c->rendererEnded(true);
  ASSERT_TRUE(killRenderer());
  ASSERT_TRUE(reloaded());
  EXPECT_EQ(c->question(), nullptr);

  // And once more at once: Close closes the window.
  clock += std::chrono::seconds(1);
  ASSERT_TRUE(killRenderer());
  ASSERT_TRUE(Settled([&] { return c->question() != nullptr; }));
  QMetaObject::invokeMethod(c->question(), "answered", Q_ARG(int, 1));
  ASSERT_TRUE(Settled([&] { return web->controllers().empty(); }));
}

// Leaving a page: it is asked to save first, and the person when it
// cannot.
class LiveWebLeave : public LiveWebWindow {
 protected:
  // The question up in c, with its texts.
  static std::vector<std::string> Texts(QQuickWindow* q) {
    std::vector<std::string> out{q->property("alertTitle").toString().toStdString(),
                                 q->property("message").toString().toStdString()};
    for (const QVariant& b : q->property("buttons").toList())
      out.push_back(b.toMap().value("title").toString().toStdString());
    return out;
  }
  static void Answer(QQuickWindow* q, int index) { QMetaObject::invokeMethod(q, "answered", Q_ARG(int, index)); }
};

TEST_F(LiveWebLeave, AnEditedPageClosedAtOnceSavesFirstAndClosesWithoutAQuestion) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  ASSERT_EQ(Run(c, "document.body.insertAdjacentHTML('beforeend', '<p>edited just before closing</p>'); return 'edited'"),
            "edited");
  // Closed twice while it saves: asked once, and the save answers both.
  c->window()->close();
  c->window()->close();
  bool asked = false;
  ASSERT_TRUE(Settled([&] {
    for (const auto& w : web->controllers()) asked = asked || w->question();
    return web->controllers().empty();
  }));
  EXPECT_FALSE(asked);
  auto text = base::ReadFile(page);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("edited just before closing"), std::string::npos);
}

TEST_F(LiveWebLeave, APagePreventingBeforeUnloadAsksAndKeepOpenKeepsIt) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  ASSERT_EQ(Run(c, "window.addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'x'; });"
                   "return 'set'"),
            "set");
  c->window()->close();
  ASSERT_TRUE(Settled([&] { return c->question() != nullptr; }));
  QQuickWindow* q = c->question();
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"Your last changes aren't saved",
                                                "Fernwick couldn't save them. Close anyway and lose them?",
                                                "Keep Open", "Close Anyway"}));
  EXPECT_EQ(q->transientParent(), c->window());
  EXPECT_EQ(q->modality(), Qt::WindowModal);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(q));
  const int scheme = qmlTypeId("Tessel", 1, 0, "TesselScheme");
  ASSERT_GE(scheme, 0);
  auto* tessel = windows->engine().singletonInstance<tessel::TesselScheme*>(scheme);
  for (bool dark : {false, true}) {
    tessel->setDark(dark);
    QTest::qWait(300);
    EXPECT_TRUE(q->grabWindow().save(
        QString::fromStdString(fmt::format("{}/web-close-question-{}.png", FW_SHOTS_DIR, dark ? "dark" : "light"))));
  }
  tessel->setDark(false);
  Answer(q, 0);
  ASSERT_TRUE(Settled([&] { return c->question() == nullptr; }));
  for (int i = 0; i < 20; ++i) QTest::qWait(25);
  ASSERT_EQ(web->controllers().size(), 1u);
  EXPECT_TRUE(c->window()->isVisible());
  c->window()->close();
  ASSERT_TRUE(Settled([&] { return c->question() != nullptr; }));
  Answer(c->question(), 1);
  ASSERT_TRUE(Settled([&] { return web->controllers().empty(); }));
}

TEST_F(LiveWebLeave, AFlushThatNeverAnswersAsksAfterSixSecondsAndReloadAnywayLeavesWithoutASecondQuestion) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  ASSERT_TRUE(RuntimeUp(c));
  ASSERT_EQ(Run(c, "window.wisp.save.flush = () => new Promise(r => { window.release = r; });"
                   "window.addEventListener('beforeunload', e => { if (!window.letGo) { e.preventDefault();"
                   " e.returnValue = 'x'; } }); return 'set'"),
            "set");
  const auto start = std::chrono::steady_clock::now();
  c->window()->close();
  ASSERT_TRUE(Settled([&] { return c->question() != nullptr; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5900));
  // The page's late answer changes nothing: the question stays.
  Begin(c, "window.letGo = true; window.release(true)");
  for (int i = 0; i < 20; ++i) QTest::qWait(25);
  ASSERT_NE(c->question(), nullptr);
  Answer(c->question(), 0);
  ASSERT_TRUE(Settled([&] { return c->question() == nullptr; }));
  EXPECT_TRUE(c->window()->isVisible());

  // Reload: the reload question; Reload Anyway reloads, and the page's own
  // before-unload question (it asks after a click) is let through at once.
  ASSERT_EQ(Run(c, "window.letGo = false; return 'held'"), "held");
  ClickPage(c);
  c->flushTimeout = std::chrono::milliseconds(500);
  c->act("reload");
  ASSERT_TRUE(Settled([&] { return c->question() != nullptr; }));
  EXPECT_EQ(Texts(c->question()), (std::vector<std::string>{"Your last changes aren't saved",
                                                            "Fernwick couldn't save them. Reload anyway and lose them?",
                                                            "Keep Open", "Reload Anyway"}));
  Begin(c, "document.title = 'before the reload'");
  ASSERT_TRUE(Settled([&] { return c->webView()->property("title").toString() == "before the reload"; }));
  Answer(c->question(), 1);
  ASSERT_TRUE(Settled([&] { return c->beforeUnloadRequests() == 1; }));
  ASSERT_TRUE(Loaded(c));
  EXPECT_EQ(c->question(), nullptr);
}

TEST_F(LiveWebLeave, LeavePageLetsThePagesOwnQuestionThroughWithoutASecond) {
  SafariWebController* c = OpenPage();
  ASSERT_NE(c, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(c));
  ASSERT_EQ(Run(c, "window.addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'x'; });"
                   "return 'set'"),
            "set");
  // The engine asks the page's own question only after a gesture in it.
  ClickPage(c);
  http::URL next = *c->currentOrInitialURL();
  next.raw_query = "next=1";
  c->navigate(next);
  ASSERT_TRUE(Settled([&] { return c->question() != nullptr; }));
  EXPECT_EQ(Texts(c->question()),
            (std::vector<std::string>{"Your last changes aren't saved",
                                      "Fernwick couldn't save them. Leave this page anyway and lose them?",
                                      "Keep Open", "Leave Page"}));
  Answer(c->question(), 1);
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(Settled([&] { return c->beforeUnloadRequests() == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - answered, std::chrono::seconds(2));
  ASSERT_TRUE(Settled([&] {
    return c->webView()->property("url").toUrl().query() == "next=1" && !c->webView()->property("loading").toBool();
  }));
  EXPECT_EQ(c->question(), nullptr);
  EXPECT_EQ(c->beforeUnloadRequests(), 1);
}

TEST_F(LiveWebLeave, AQuitAsksEveryWindowInTurnAndAWindowKeptOpenStopsItThere) {
  SafariWebController* first = OpenPage();
  ASSERT_NE(first, nullptr) << host->stderrTail();
  ASSERT_TRUE(Loaded(first));
  std::vector<SafariWebController*> all{first};
  for (const char* name : {"b.html", "c.html"}) {
    all.push_back(OpenAnother(name));
    ASSERT_NE(all.back(), nullptr);
    ASSERT_TRUE(Loaded(all.back()));
  }
  // Each page counts its flushes (and saves as its runtime does); the
  // second objects to leaving while it is held.
  for (SafariWebController* c : all) {
    ASSERT_TRUE(RuntimeUp(c));
    ASSERT_EQ(Run(c, "window.flushes = 0; const save = window.wisp.save; const real = save.flush.bind(save);"
                     "save.flush = o => { window.flushes++; return real(o); };"
                     "window.addEventListener('beforeunload', e => { if (window.held) e.preventDefault(); });"
                     "return 'counting'"),
              "counting");
  }
  ASSERT_EQ(Run(all[1], "window.held = true; return 'held'"), "held");
  const auto flushes = [&](SafariWebController* c) { return Run(c, "return window.flushes"); };

  std::optional<bool> quits;
  windows->flushSafariWindowsBeforeQuit([&](bool ok) { quits = ok; });
  ASSERT_TRUE(Settled([&] { return all[1]->question() != nullptr; }));
  EXPECT_EQ(Texts(all[1]->question()),
            (std::vector<std::string>{"Your last changes aren't saved",
                                      "Fernwick couldn't save them. Quit anyway and lose them?", "Keep Open",
                                      "Quit Anyway"}));
  Answer(all[1]->question(), 0);
  ASSERT_TRUE(Settled([&] { return quits.has_value(); }));
  EXPECT_FALSE(*quits);
  EXPECT_EQ(flushes(all[0]), "1");
  EXPECT_EQ(flushes(all[1]), "1");
  EXPECT_EQ(flushes(all[2]), "0");
  EXPECT_EQ(web->controllers().size(), 3u);
  EXPECT_TRUE(performed("host.quit").empty());

  // All of them save: the quit goes on to the core, which ends.
  ASSERT_EQ(Run(all[1], "window.held = false; return 'let go'"), "let go");
  quits.reset();
  windows->flushSafariWindowsBeforeQuit([&](bool ok) { quits = ok; });
  ASSERT_TRUE(Settled([&] { return quits.has_value(); }));
  EXPECT_TRUE(*quits);
  for (SafariWebController* c : all) EXPECT_EQ(c->question(), nullptr);
  EXPECT_EQ(flushes(all[2]), "1");
  ExpectQuitEndsTheCore();
}

}  // namespace
}  // namespace fernwick::app::webwindow

int main(int argc, char** argv) {
  // No session bus, so no print portal: the print goes the other way.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  fernwick::film::prepareFilm();
  ::testing::AddGlobalTestEnvironment(new fernwick::app::webwindow::WithWebEngine);
  return fernwick::app::screens::testing::RunTestsOnX<QApplication>(argc, argv, "1280x1024x24");
}
