// The Sync pane's sheets through the settings window's sheet router,
// offscreen over a scripted host: the connect sheet's live form (its ready
// rule, the key kept or dropped after a refusal, Paste, the sheet that
// follows) and its sample form; the account folder sheet's choice of an
// existing folder with the core's "confirm-needed" step, its follow and its
// sample form; the team set-up sheet's place, address and set-up, and its
// sample script on the loop's clock; and the first-download follow's line
// and bar. Light and dark PNGs of each form and of a follow frame are
// written beside the test.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <ostream>

#include "app/appmodel/folder_chooser.h"
#include "app/controls/request_texts.h"
#include "app/hostwire/host_action.h"
#include "app/sample/sample_data.h"
#include "app/strings/setting_texts.h"
#include "app/screens/settings/settings_testing.h"

// QStrings in failures as their text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace fernwick::app::screens {
namespace {

using appmodel::HostAction;
using model::Folder;
using model::FolderOrigin;
using model::PreviewSheet;

// Answers every folder choice with the path it holds (none: cancelled).
class PickedFolder : public appmodel::FolderChooser {
 public:
  std::optional<std::string> path;
  int asked = 0;
  std::optional<std::string> first(const model::HostSnapshot&) override { return std::nullopt; }
  void choose(const std::optional<std::string>&, const model::HostSnapshot&, appmodel::PathDone done) override {
    ++asked;
    done(path);
  }
  void chooseToTrust(const std::optional<std::string>&, const model::HostSnapshot&, appmodel::PathDone done) override {
    done(std::nullopt);
  }
  void chooseFile(appmodel::PathDone done) override { done(std::nullopt); }
};

Folder SyncFolder(std::string id, std::string name, FolderOrigin origin, bool here = false,
                  std::string_view state = "off") {
  Folder f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.origin = std::move(origin);
  f.onThisMac = here;
  f.syncState = std::string(state);
  return f;
}

// Nobody connected; alice's account folder and a team's, neither here.
model::HostSnapshot Fresh() {
  model::HostSnapshot s;
  s.folders = {SyncFolder("alice-f", "alice", FolderOrigin::account("alice")),
               SyncFolder("team-f", "Team Notes", FolderOrigin::team("Notes team"))};
  return s;
}

model::HostSnapshot Connected(model::HostSnapshot s = Fresh()) {
  s.sync.connected = true;
  s.sync.username = "alice";
  return s;
}

model::HostSnapshot Sample() {
  model::HostSnapshot s = sample::SampleData::snapshot(model::Persona::syncedWithTeams);
  s.isSample = true;
  return s;
}

// The wire body of an action, its id "x".
std::string Body(const HostAction& a) { return hostwire::body("x", *hostwire::wire(a)).value_or(""); }

class SyncSheetsTest : public testing::SettingsRig {
 protected:
  void show(const model::HostSnapshot& s, const PreviewSheet& sheet, bool dark = false) {
    close();
    rig.host->push(s);
    rig.drain();
    rig.model->setSheet(sheet);
    ASSERT_TRUE(open("SettingsSheetView { objectName: \"router\"; model: window.appModel; "
                     "actions: SettingsActions { id: acts; property var urls: []; "
                     "onOpenURL: url => urls = urls.concat([url]) } }",
                     460, 420, dark));
  }
  QQuickItem* item(const char* name) {
    QQuickItem* i = find(QString::fromUtf8(name));
    return testing::Shown(i) ? i : nullptr;
  }
  QString text(const char* name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QStringLiteral("<none>");
  }
  // The title of the sheet the router shows.
  QString title() {
    QQuickItem* router = find(QStringLiteral("router"));
    for (QQuickItem* c : router ? router->childItems() : QList<QQuickItem*>{})
      if (auto* sheet = c->property("item").value<QQuickItem*>()) return sheet->property("title").toString();
    return QStringLiteral("<none>");
  }
  bool enabled(const char* name) {
    QQuickItem* i = item(name);
    return i && i->isEnabled();
  }
  // Types into the field of that name what it holds then (empties it first).
  void fill(const char* name, const QString& value) {
    QQuickItem* i = item(name);
    ASSERT_NE(i, nullptr) << name;
    click(i);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    type(value);
  }
  std::vector<std::string> urls() {
    std::vector<std::string> out;
    QQuickItem* router = find(QStringLiteral("router"));
    auto* acts = router ? router->property("actions").value<QObject*>() : nullptr;
    if (acts)
      for (const QVariant& u : acts->property("urls").toList()) out.push_back(u.toString().toStdString());
    return out;
  }
  void shoot(const char* name) {
    layout();
    window->grabWindow().save(QStringLiteral(FW_SHOTS_DIR "/") + name + ".png");
  }
  std::shared_ptr<PickedFolder> chooser() {
    auto c = std::make_shared<PickedFolder>();
    rig.model->setFolderChooser(c);
    return c;
  }
};

TEST_F(SyncSheetsTest, ConnectLiveIsReadyOnlyWithBothFieldsAndKeepsTheKeyOnlyForTheWrongAccount) {
  show(Fresh(), PreviewSheet::connect());
  EXPECT_EQ(title(), "Connect Corvanta");
  ASSERT_NE(item("connect"), nullptr);
  EXPECT_FALSE(enabled("connect"));
  EXPECT_DOUBLE_EQ(item("connect")->opacity(), 0.42);
  EXPECT_EQ(item("key")->property("echoMode").toInt(), 2);  // TextInput.Password

  fill("username", " ");
  EXPECT_FALSE(enabled("connect"));
  fill("key", " ");
  EXPECT_TRUE(enabled("connect"));  // spaces count as typed
  EXPECT_DOUBLE_EQ(item("connect")->opacity(), 1.0);

  fill("username", "bob");
  fill("key", "k1");
  click(item("connect"));
  ASSERT_EQ(rig.host->performed.size(), 1u);
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::connect{"bob", "k1"}}));
  EXPECT_EQ(text("connect"), QString::fromUtf8("Connecting\u2026"));
  EXPECT_FALSE(enabled("connect"));
  EXPECT_EQ(text("key"), "");
  EXPECT_TRUE(enabled("cancel"));

  rig.host->answerRefused("sync-wrong-account", "That key belongs to another account.");
  settle();
  EXPECT_EQ(text("key"), "k1");
  EXPECT_EQ(text("refusal"), "That key belongs to another account.");
  EXPECT_EQ(text("connect"), "Connect");
  layout();
  // The note stands between the key's row and the link.
  EXPECT_GE(rect(item("refusal")).top(), rect(item("key")).bottom());
  EXPECT_LE(rect(item("refusal")).bottom(), rect(item("getKey")).top());

  click(item("connect"));
  rig.host->answerRefused("sync-key-refused", "");
  settle();
  EXPECT_EQ(text("key"), "");
  EXPECT_EQ(text("refusal"), "sync-key-refused");
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::connect());

  // The links go to the window's open-URL handler.
  click(item("getKey"));
  QMetaObject::invokeMethod(item("intro"), "linkActivated", Q_ARG(QString, QStringLiteral("https://signup.invalid/")));
  settle();
  EXPECT_EQ(urls(), (std::vector<std::string>{std::string(strings::Connect::keyPageURL), "https://signup.invalid/"}));
  EXPECT_TRUE(item("intro")->property("text").toString().contains(
      QStringLiteral("<a href=\"") + QString::fromUtf8(strings::Connect::signUpURL.data(),
                                                      qsizetype(strings::Connect::signUpURL.size()))));

  QGuiApplication::clipboard()->setText(QStringLiteral("  cvsk_1234567890abcdef\n"));
  click(item("paste"));
  EXPECT_EQ(text("key"), "cvsk_1234567890abcdef");
  EXPECT_EQ(item("refusal"), nullptr);  // a key typed clears the refusal
}

TEST_F(SyncSheetsTest, ConnectLiveHandsOverToTheAccountFolderOrCloses) {
  show(Fresh(), PreviewSheet::connect());
  fill("username", "alice");
  fill("key", "cvsk_aaaa");
  click(item("connect"));
  rig.host->answerDone(Connected());
  settle();
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::accountFolder("alice"));
  EXPECT_EQ(title(), "Where should @alice live on this computer?");

  // Connected before: the sheet closes although alice's folder is not here.
  show(Connected(), PreviewSheet::connect());
  EXPECT_EQ(text("username"), "alice");
  fill("key", "cvsk_bbbb");
  click(item("connect"));
  rig.host->answerDone(Connected());
  settle();
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
}

TEST_F(SyncSheetsTest, ConnectSampleChecksTheKeysFormAndOpensNothing) {
  show(Sample(), PreviewSheet::connect());
  EXPECT_EQ(text("username"), "velmora");
  EXPECT_EQ(item("key")->property("echoMode").toInt(), 0);  // shown as typed
  EXPECT_EQ(item("refusal"), nullptr);
  fill("key", "cvsk_123456");
  click(item("connect"));
  EXPECT_EQ(text("refusal"), "That sync key wasn't accepted. Get a new one on Corvanta.");
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::connect());
  layout();
  // The note, on two lines, stands between the key's row and the link.
  EXPECT_GE(rect(item("refusal")).top(), rect(item("key")).bottom());
  EXPECT_LE(rect(item("refusal")).bottom(), rect(item("getKey")).top());
  EXPECT_LE(rect(item("refusal")->property("label").value<QQuickItem*>()).right(), 460 - 22);
  shoot("sheet_connect_sample_refused_light");
  fill("key", "cvsk_1234567");
  EXPECT_EQ(item("refusal"), nullptr);
  click(item("connect"));
  // The sample account is connected: the sample action, and the sheet goes.
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_TRUE(rig.host->performed.empty() ||
              rig.host->performed.back() == HostAction{HostAction::connectSample{}});

  show(Sample(), PreviewSheet::connect());
  click(item("paste"));
  EXPECT_EQ(text("key"), QString::fromStdString(sample::SampleData::syncKey()));
  QQuickItem* intro = item("intro");
  ASSERT_NE(intro, nullptr);
  QMetaObject::invokeMethod(intro, "linkActivated", Q_ARG(QString, QStringLiteral("https://example.invalid/")));
  settle();
  EXPECT_EQ(rig.model->note(), "Build 1: this would open Corvanta to sign up.");
  click(item("getKey"));
  EXPECT_EQ(rig.model->note(), "Build 1: this would open the sync key page on Corvanta.");
  EXPECT_TRUE(urls().empty());
}


TEST_F(SyncSheetsTest, AccountFolderConfirmsAnExistingFolderWithFilesThenFollows) {
  auto picked = chooser();
  picked->path = "/home/p/Sites";
  show(Connected(), PreviewSheet::accountFolder("alice"));
  EXPECT_EQ(title(), "Where should @alice live on this computer?");
  ASSERT_NE(item("newFolder"), nullptr);
  EXPECT_TRUE(item("newFolder")->property("on").toBool());
  EXPECT_EQ(item("newFolder")->property("mono").toString(), "~/corvanta/alice");
  EXPECT_EQ(text("setUp"), "Set up and sync");

  click(item("existingFolder"));
  EXPECT_EQ(picked->asked, 1);
  EXPECT_TRUE(item("existingFolder")->property("on").toBool());
  EXPECT_EQ(item("existingFolder")->property("mono").toString(), "/home/p/Sites");

  click(item("setUp"));
  ASSERT_EQ(rig.host->performed.size(), 1u);
  EXPECT_EQ(Body(rig.host->performed.back()),
            R"({"args":{"existing":true,"id":"alice-f","path":"/home/p/Sites"},"id":"x","type":"folder.setUpTeam"})");
  EXPECT_EQ(text("setUp"), QString::fromUtf8("Setting up\u2026"));
  EXPECT_FALSE(enabled("setUp"));
  EXPECT_TRUE(enabled("back"));
  hostwire::HostRefusal confirm{.code = "confirm-needed", .text = "Files are there."};
  confirm.counts = hostwire::SyncCounts{.toUpload = 1, .toDownload = 3, .differ = 0};
  rig.host->answer(hostwire::HostOutcome{hostwire::HostOutcome::refused{confirm}});
  settle();
  EXPECT_EQ(text("counts"), "1 file to upload, 3 to download, 0 different. You choose in Needs you. Nothing is deleted.");
  EXPECT_EQ(item("refusal"), nullptr);
  EXPECT_EQ(text("setUp"), "Sync these files");
  shoot("sheet_account_folder_counts_light");

  click(item("setUp"));
  ASSERT_EQ(rig.host->performed.size(), 2u);
  EXPECT_EQ(Body(rig.host->performed.back()),
            R"({"args":{"confirmed":true,"existing":true,"id":"alice-f","path":"/home/p/Sites"},"id":"x","type":"folder.setUpTeam"})");
  rig.host->answerRefused("offline", "Corvanta can't be reached.");
  settle();
  EXPECT_EQ(text("counts"), "1 file to upload, 3 to download, 0 different. You choose in Needs you. Nothing is deleted.");
  EXPECT_EQ(text("refusal"), "Corvanta can't be reached.");
  EXPECT_EQ(text("setUp"), "Sync these files");
  layout();
  EXPECT_GE(rect(item("refusal")).top(), rect(item("counts")).bottom());
  EXPECT_LE(rect(item("refusal")).bottom(), rect(item("lead")).top());

  click(item("setUp"));
  model::HostSnapshot after = Connected();
  after.folders[0].onThisMac = true;
  after.folders[0].syncState = "syncing";
  after.folders[0].download = model::FirstDownload{.done = 3, .total = 12, .bytesDone = 1500000, .bytesTotal = 20000000};
  rig.host->answerDone(after);
  settle();
  EXPECT_EQ(item("setUp"), nullptr);
  EXPECT_FALSE(enabled("back"));
  EXPECT_EQ(text("downloadLine"), QString::fromUtf8("Downloading 3 of 12 files \u00b7 1.5 of 20.0 MB"));
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::accountFolder("alice"));
  shoot("sheet_account_folder_follow_light");

  // Choosing the new folder again drops the pick, the counts and the note.
  click(item("newFolder"));
  EXPECT_TRUE(item("newFolder")->property("on").toBool());
  EXPECT_EQ(item("counts"), nullptr);

  after.folders[0].syncState = "up-to-date";
  after.folders[0].download.reset();
  push(after);
  advance(0.3);
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_EQ(rig.model->note(), std::nullopt);
}

TEST_F(SyncSheetsTest, AccountFolderClosesAsItComesWithoutAFolderToPlace) {
  model::HostSnapshot here = Connected();
  here.folders[0].onThisMac = true;
  show(here, PreviewSheet::accountFolder("alice"));
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_TRUE(rig.host->performed.empty());

  // "Alice" is not alice: the name is compared exactly.
  show(Connected(), PreviewSheet::accountFolder("Alice"));
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
}

TEST_F(SyncSheetsTest, AccountFolderSampleSaysWhatItWouldDoAndConnectsTheSampleAccount) {
  show(Sample(), PreviewSheet::accountFolder("velmora"));
  EXPECT_EQ(title(), "Where should @velmora live on this computer?");
  EXPECT_EQ(text("willDownload"), "214 HTML files, 38 MB will download.");
  click(item("sampleExisting"));
  EXPECT_EQ(rig.model->note(), "Build 1: this would ask you to choose a folder you already have.");
  click(item("back"));
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::connect());
  show(Sample(), PreviewSheet::accountFolder("velmora"));
  click(item("setUp"));
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  for (const HostAction& a : rig.host->performed) EXPECT_EQ(a, HostAction{HostAction::connectSample{}});
}

TEST_F(SyncSheetsTest, TeamSetupSetsUpInTheEmptyPlaceAndFollowsUntilItFails) {
  const std::string home = controls::RequestControls::HomeFolder();
  show(Connected(), PreviewSheet::teamSetup("team-f"));
  EXPECT_EQ(title(), "Set up Team Notes");
  EXPECT_EQ(text("place"), "~/corvanta/Team Notes");
  EXPECT_EQ(text("note"), "Choose an empty folder or make a new one.");
  EXPECT_EQ(text("opensAt") + text("addressValue"), "Opens at team-notes.fernwick.localhost:1212");
  EXPECT_EQ(text("cancel"), "Cancel");
  shoot("sheet_team_setup_live_light");

  // A cancelled chooser changes nothing; a pick is the new place.
  auto picked = chooser();
  click(item("choose"));
  EXPECT_EQ(text("place"), "~/corvanta/Team Notes");
  picked->path = home + "/corvanta/Team Notes";
  click(item("choose"));
  EXPECT_EQ(text("place"), QString::fromStdString(home + "/corvanta/Team Notes"));
  picked->path.reset();

  click(item("setUp"));
  ASSERT_EQ(rig.host->performed.size(), 1u);
  EXPECT_EQ(Body(rig.host->performed.back()),
            R"({"args":{"id":"team-f","path":")" + home + R"(/corvanta/Team Notes"},"id":"x","type":"folder.setUpTeam"})");
  EXPECT_FALSE(enabled("choose"));
  EXPECT_EQ(text("setUp"), QString::fromUtf8("Setting up\u2026"));
  rig.host->answerRefused("not-empty", "");
  settle();
  EXPECT_EQ(text("note"), "not-empty");
  EXPECT_TRUE(item("note")->property("error").toBool());

  click(item("setUp"));
  rig.host->answerDone(Connected());
  settle();
  EXPECT_EQ(text("cancel"), "Close");
  EXPECT_EQ(item("setUp"), nullptr);
  advance(1.0);
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::teamSetup("team-f"));
  model::HostSnapshot failed = Connected();
  failed.folders[1].setUpFailed = "disk-full";
  push(failed);
  advance(1.25);
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_EQ(rig.model->note(), "There isn't enough free space on this computer. Free up space, then try Set up again.");
}

TEST_F(SyncSheetsTest, TeamSetupNamesItsSiteFromTheFoldersName) {
  model::HostSnapshot s = Connected();
  s.folders[1].name = "Caf\u00e9 Menu";
  show(s, PreviewSheet::teamSetup("team-f"));
  EXPECT_EQ(text("addressValue"), "caf-menu.fernwick.localhost:1212");
  // No such folder: nothing drawn, nothing sent, the sheet stays.
  show(s, PreviewSheet::teamSetup("gone"));
  EXPECT_EQ(item("setUp"), nullptr);
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::teamSetup("gone"));
}

TEST_F(SyncSheetsTest, TeamSetupSamplePlaysItsDownloadOnTheLoopsClock) {
  show(Sample(), PreviewSheet::teamSetup("marketing"));
  EXPECT_EQ(title(), "Set up Marketing");
  EXPECT_EQ(text("place"), "~/corvanta/Marketing");
  EXPECT_EQ(item("problem"), nullptr);
  EXPECT_TRUE(item("trustCheck")->property("on").toBool());
  click(item("trust"));
  EXPECT_FALSE(item("trustCheck")->property("on").toBool());
  click(item("trust"));
  click(item("choose"));
  EXPECT_EQ(text("place"), "~/Documents");
  EXPECT_EQ(text("problem"), "This folder isn't empty. Choose an empty one.");
  EXPECT_FALSE(enabled("setUp"));
  EXPECT_DOUBLE_EQ(find(QStringLiteral("setUp"))->opacity(), 0.42);
  shoot("sheet_team_setup_sample_problem_light");
  click(item("choose"));
  EXPECT_EQ(text("place"), "~/corvanta/velmora/marketing");
  click(item("choose"));
  EXPECT_EQ(text("place"), "~/corvanta/Marketing");
  EXPECT_TRUE(enabled("setUp"));
  EXPECT_DOUBLE_EQ(item("setUp")->opacity(), 1.0);

  click(item("setUp"));
  EXPECT_EQ(item("setUp"), nullptr);
  EXPECT_FALSE(enabled("choose"));
  EXPECT_FALSE(enabled("trust"));
  EXPECT_EQ(text("sampleDownloadLine"), QString::fromUtf8("Downloading 0 of 18 files \u00b7 0 of 4.2 MB"));
  advance(0.7);
  EXPECT_EQ(text("sampleDownloadLine"), QString::fromUtf8("Downloading 8 of 18 files \u00b7 1.9 of 4.2 MB"));
  EXPECT_NEAR(item("sampleDownloadBar")->property("shown").toDouble(), 8.0 / 18.0, 1e-9);
  shoot("sheet_team_setup_sample_frame_light");
  advance(1.4);
  EXPECT_EQ(text("sampleDownloadLine"), QString::fromUtf8("Downloading 18 of 18 files \u00b7 4.2 of 4.2 MB"));
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::teamSetup("marketing"));
  EXPECT_TRUE(rig.host->performed.empty());
  advance(0.7);  // 2.8 seconds after Set up
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  ASSERT_EQ(rig.host->performed.size(), 1u);
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::setUpTeamFolder{"marketing", "", false, false}}));

  // Cancel midway stops the play: nothing is sent.
  rig.host->performed.clear();
  show(Sample(), PreviewSheet::teamSetup("marketing"));
  click(item("setUp"));
  advance(1.4);
  click(item("cancel"));
  advance(5);
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(SyncSheetsTest, TheFollowsLineAndBar) {
  struct Case {
    int64_t done, total, bytesDone, bytesTotal;
    const char* line;
    double fraction;
  } cases[] = {{3, 12, 1500000, 20000000, "Downloading 3 of 12 files \u00b7 1.5 of 20.0 MB", 0.25},
               {0, 0, 0, 0, "Downloading 0 of 0 files \u00b7 0.0 of 0.0 MB", 0.0},
               {14, 12, 21000000, 20000000, "Downloading 14 of 12 files \u00b7 21.0 of 20.0 MB", 1.0}};
  for (const Case& c : cases) {
    model::HostSnapshot s = Connected();
    s.folders[1].onThisMac = true;
    s.folders[1].syncState = "syncing";
    s.folders[1].download = model::FirstDownload{.done = c.done, .total = c.total, .bytesDone = c.bytesDone,
                                                 .bytesTotal = c.bytesTotal};
    close();
    rig.host->push(s);
    rig.drain();
    rig.model->setSheet(PreviewSheet::teamSetup("team-f"));
    ASSERT_TRUE(open("Loader { Component.onCompleted: setSource(\"qrc:/qt/qml/Fernwick/Sync/FirstDownloadFollow.qml\", "
                     "{ model: window.appModel, folderID: \"team-f\", width: 416 }) }",
                     460, 80));
    EXPECT_EQ(text("downloadLine"), QString::fromUtf8(c.line));
    QQuickItem* bar = item("downloadBar");
    ASSERT_NE(bar, nullptr);
    auto* fill = bar->property("fill").value<QQuickItem*>();
    EXPECT_NEAR(fill->width(), bar->width() * c.fraction, 0.5) << c.line;
    EXPECT_EQ(testing::Shown(fill), c.fraction > 0) << c.line;
    if (c.fraction == 0.25) {
      // A quarter in pixels: the bar's fill colour reaches a quarter across.
      const QImage image = window->grabWindow();
      const QPointF at = bar->mapToScene(QPointF(0, bar->height() / 2));
      const QColor left = image.pixelColor(QPoint(int(at.x() + bar->width() * 0.2), int(at.y())));
      const QColor right = image.pixelColor(QPoint(int(at.x() + bar->width() * 0.3), int(at.y())));
      EXPECT_NE(left, right);
    }
  }
  // Still syncing: the sheet stays open while the follow polls.
  advance(3);
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::teamSetup("team-f"));
}

TEST_F(SyncSheetsTest, TeamSetupsFollowGoesWithTheFolder) {
  show(Connected(), PreviewSheet::teamSetup("team-f"));
  click(item("setUp"));
  rig.host->answerDone(Connected());
  settle();
  ASSERT_NE(item("follow"), nullptr);
  model::HostSnapshot gone = Connected();
  gone.folders.pop_back();
  push(gone);
  advance(3);
  // Nothing drawn, and nothing closed the sheet or said anything.
  EXPECT_EQ(item("setUp"), nullptr);
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::teamSetup("team-f"));
  EXPECT_EQ(rig.model->note(), std::nullopt);
}

TEST_F(SyncSheetsTest, PicturesOfEachFormLightAndDark) {
  model::HostSnapshot following = Connected();
  following.folders[1].onThisMac = true;
  following.folders[1].syncState = "syncing";
  following.folders[1].download = model::FirstDownload{.done = 3, .total = 12, .bytesDone = 1500000, .bytesTotal = 20000000};
  for (bool dark : {false, true}) {
    const std::string scheme = dark ? "dark" : "light";
    show(Fresh(), PreviewSheet::connect(), dark);
    shoot(("sheet_connect_live_" + scheme).c_str());
    show(Sample(), PreviewSheet::connect(), dark);
    shoot(("sheet_connect_sample_" + scheme).c_str());
    show(Connected(), PreviewSheet::accountFolder("alice"), dark);
    shoot(("sheet_account_folder_live_" + scheme).c_str());
    show(Sample(), PreviewSheet::accountFolder("velmora"), dark);
    shoot(("sheet_account_folder_sample_" + scheme).c_str());
    show(Connected(), PreviewSheet::teamSetup("team-f"), dark);
    shoot(("sheet_team_setup_live_" + scheme).c_str());
    show(Sample(), PreviewSheet::teamSetup("marketing"), dark);
    shoot(("sheet_team_setup_sample_" + scheme).c_str());
    click(item("setUp"));
    advance(0.7);
    shoot(("sheet_team_setup_sample_frame_" + scheme).c_str());
    show(following, PreviewSheet::teamSetup("team-f"), dark);
    click(item("setUp"));
    rig.host->answerDone(following);
    settle();
    ASSERT_NE(item("downloadLine"), nullptr);
    shoot(("sheet_team_setup_follow_" + scheme).c_str());
    rig.model->setSheet(std::nullopt);
  }
}

}  // namespace
}  // namespace fernwick::app::screens
