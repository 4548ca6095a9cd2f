// The Sync pane in the settings window offscreen over a scripted host:
// the not-connected state with its cards, steps and connect button; the
// account card with its avatar, status, pause and resume, replace key, the
// key-in-file note and the refused key's card; the disconnect question;
// and the account's folders in their order with their dots, lines and
// controls, the stop-syncing question and the view-only teams' note. Light
// and dark PNGs of both states, the refused card and the folders are
// written beside the test.
#include <QImage>

#include <ostream>

#include "app/hostwire/host_action.h"
#include "app/screens/settings/settings_testing.h"

// QStrings in failures as their text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace fernwick::app::screens {
namespace {

using appmodel::HostAction;
using model::Folder;
using model::FolderOrigin;
using model::WaitingItem;
namespace FolderState = model::FolderSyncState;

Folder SyncFolder(std::string id, std::string name, bool here, std::string_view state,
                  FolderOrigin origin = FolderOrigin::team("Design Team")) {
  Folder f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.path = "~/Corvanta/" + f.name;
  f.origin = std::move(origin);
  f.onThisMac = here;
  f.synced = here;
  f.syncState = std::string(state);
  f.status = here ? "" : "Not on this computer yet";
  return f;
}

WaitingItem Item(std::string id, WaitingItem::Kind kind, std::optional<std::string> subject = std::nullopt) {
  return {.id = std::move(id), .kind = kind, .title = "t", .detail = "", .subjectID = std::move(subject)};
}

model::HostSnapshot Alice() {
  model::HostSnapshot s;
  s.sync = {.connected = true, .username = "alice", .keySuffix = "4f2a", .lastFinished = "10:42"};
  return s;
}

model::HostSnapshot WithFolders() {
  model::HostSnapshot s = Alice();
  Folder local = SyncFolder("notes", "notes", true, FolderState::off, FolderOrigin::local());
  Folder mine = SyncFolder("alice", "alice", true, FolderState::upToDate, FolderOrigin::account("alice"));
  mine.served = true;
  Folder design = SyncFolder("design-team", "Design Team", true, FolderState::syncing);
  design.download = model::FirstDownload{.done = 3, .total = 12};
  Folder marketing = SyncFolder("marketing", "Marketing", false, FolderState::upToDate);
  Folder archive = SyncFolder("archive", "Archive", false, FolderState::paused);
  archive.status = "Paused by the team's owner";
  s.folders = {local, marketing, mine, archive, design};
  s.waiting = {Item("c1", WaitingItem::Kind::conflict, "alice"), Item("c2", WaitingItem::Kind::conflict, "alice")};
  s.sync.viewOnlyTeams = 1;
  return s;
}

class SyncPaneTest : public testing::SettingsRig {
 protected:
  void show(const model::HostSnapshot& s, bool dark = false, int height = 1000) {
    close();
    rig.host->push(s);
    rig.drain();
    ASSERT_TRUE(open("SettingsView { objectName: \"view\"; anchors.fill: parent; model: window.appModel; "
                     "pinned: '{\"pane\":{\"_0\":\"sync\"}}'; property int dashboards: 0; "
                     "property var urls: []; onOpenDashboard: dashboards++; "
                     "onOpenURL: url => urls = urls.concat([url]) }",
                     840, height, dark));
    ASSERT_NE(item("syncHeading"), nullptr);
  }
  QQuickItem* item(const QString& name) const { return find(name); }
  QString text(const QString& name) const {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QStringLiteral("<none>");
  }
  bool shown(const QString& name) const { return testing::Shown(item(name)); }
  // The title and subtitle of a row.
  QString title(const QString& row) const {
    QQuickItem* r = item(row);
    if (!r) return QStringLiteral("<none>");
    return r->property("titleItem").value<QQuickItem*>()->property("text").toString();
  }
  QString subtitle(const QString& row) const {
    QQuickItem* r = item(row);
    if (!r) return QStringLiteral("<none>");
    QQuickItem* s = r->property("subtitleItem").value<QQuickItem*>();
    return s ? s->property("text").toString() : QStringLiteral("<no subtitle>");
  }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const HostAction& a : rig.host->performed) out.push_back(*hostwire::body("A1", *hostwire::wire(a)));
    return out;
  }
  // The shown item of that name (an open alert's button, say).
  QQuickItem* visible(const char* name) const {
    for (QQuickItem* i : testing::FindAll(window->contentItem(), QString::fromUtf8(name)))
      if (testing::Shown(i)) return i;
    return nullptr;
  }
  // The shown alert box's title and message.
  std::pair<QString, QString> alertTexts() const {
    QQuickItem* box = visible("alertBox");
    if (!box) return {};
    return {box->property("title").toString(), box->property("message").toString()};
  }
  // The folder rows' ids from top to bottom.
  std::vector<std::string> rowOrder() const {
    std::vector<std::pair<double, std::string>> rows;
    for (const char* id : {"alice", "design-team", "marketing", "archive", "notes", "A", "B", "C", "D"})
      if (QQuickItem* r = item(QStringLiteral("folder-") + id); testing::Shown(r)) rows.emplace_back(rect(r).y(), id);
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.second);
    return out;
  }
  void save(const std::string& stem, bool dark, int height) {
    window->resize(840, height);
    settle();
    const std::string file = std::string(FW_SHOTS_DIR) + "/" + stem + (dark ? "-dark" : "-light") + ".png";
    QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
  }
};

TEST_F(SyncPaneTest, NotConnectedOffersSyncStepsAndTheConnectSheet) {
  model::HostSnapshot s = Alice();
  s.sync.connected = false;  // whatever else the record holds
  s.sync.paused = true;
  s.sync.syncingFiles = 3;
  s.waiting = {Item("k", WaitingItem::Kind::syncKeyRefused)};
  for (bool sample : {false, true}) {
    SCOPED_TRACE(sample ? "sample" : "live");
    s.isSample = sample;
    show(s);
    EXPECT_EQ(text("syncHeading"), "Sync with Corvanta");
    EXPECT_EQ(item("accountCard"), nullptr);
    EXPECT_EQ(item("refusedCard"), nullptr);

    struct Benefit {
      const char* name;
      const char* tint;
      const char* title;
    };
    const Benefit benefits[] = {{"benefit1", "sky", "Cloud backup & sync"},
                                {"benefit2", "amber", "Work with your team"},
                                {"benefit3", "jade", "Publish to the web"}};
    double x = -1;
    for (const Benefit& b : benefits) {
      QQuickItem* card = item(b.name);
      ASSERT_NE(card, nullptr) << b.name;
      EXPECT_EQ(card->property("tint").toString(), b.tint);
      EXPECT_EQ(testing::Find(card, "benefitTitle")->property("text").toString(), b.title);
      EXPECT_GT(rect(card).x(), x);
      x = rect(card).x();
    }
    EXPECT_EQ(item("benefit1")->height(), item("benefit3")->height());

    std::vector<std::pair<double, QString>> badges;
    for (const char* step : {"step1", "step2", "step3"})
      badges.emplace_back(rect(item(step)).x(), testing::Find(item(step), "stepNumber")->property("text").toString());
    std::sort(badges.begin(), badges.end());
    EXPECT_EQ(badges[0].second, "1");
    EXPECT_EQ(badges[1].second, "2");
    EXPECT_EQ(badges[2].second, "3");
    EXPECT_EQ(testing::Find(item("step2"), "stepTitle")->property("text").toString(),
              "Choose one folder on this computer");

    QQuickItem* invite = item("invite");
    const QString plain = invite->property("text").toString().remove(QRegularExpression("<[^>]*>"));
    EXPECT_EQ(plain, "Connecting syncs nothing. You need to pick a folder before syncing starts.");

    EXPECT_EQ(text("connect"), QString::fromUtf8("Connect Corvanta\u2026"));
    click(item("connect"));
    EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::connect());
    EXPECT_FALSE(rig.model->note().has_value());
    EXPECT_TRUE(rig.host->performed.empty());
    rig.model->setSheet(std::nullopt);
  }
}

TEST_F(SyncPaneTest, TheAccountCardShowsWhoWhichKeyAndHowSyncStands) {
  struct Case {
    const char* what;
    std::string username;
    bool paused;
    int64_t files;
    std::string lastFinished;
    const char* title;
    const char* avatar;
    const char* status;
    const char* button;
  };
  const Case cases[] = {
      {"syncing one", "alice", false, 1, "10:42", "@alice", "A", "Syncing 1 file\u2026 \u00b7 last finished 10:42",
       "Pause syncing"},
      {"up to date", "alice", false, 0, "", "@alice", "A", "Up to date", "Pause syncing"},
      {"negative count", "alice", false, -1, "10:42", "@alice", "A", "Up to date \u00b7 last finished 10:42",
       "Pause syncing"},
      {"paused while syncing", "alice", true, 4, "10:42", "@alice", "A", "Syncing paused", "Resume syncing"},
      {"a capital", "Bob", false, 2, "", "@Bob", "B", "Syncing 2 files\u2026", "Pause syncing"},
      {"a combined first character", "e\u0301mile", false, 0, "", "@e\u0301mile", "E\u0301", "Up to date",
       "Pause syncing"},
      {"no name", "", false, 0, "", "@", "", "Up to date", "Pause syncing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::HostSnapshot s = Alice();
    s.sync.username = c.username;
    s.sync.paused = c.paused;
    s.sync.syncingFiles = c.files;
    s.sync.lastFinished = c.lastFinished;
    show(s);
    EXPECT_EQ(text("syncHeading"), "Sync");
    EXPECT_EQ(title("accountRow"), QString::fromUtf8(c.title));
    EXPECT_EQ(subtitle("accountRow"), QString::fromUtf8("Connected \u00b7 sync key ending 4f2a"));
    EXPECT_EQ(text("avatarLetter"), QString::fromUtf8(c.avatar));
    EXPECT_EQ(title("statusRow"), "Syncing to Corvanta");
    EXPECT_EQ(subtitle("statusRow"), QString::fromUtf8(c.status));
    EXPECT_EQ(text("pauseResume"), c.button);
    EXPECT_FALSE(shown("refusedCard"));
    EXPECT_FALSE(shown("keyInFile"));
    EXPECT_FALSE(shown("foldersCard"));
    EXPECT_FALSE(shown("foldersTitle"));
  }
}

TEST_F(SyncPaneTest, PauseResumeReplaceKeyAndTheKeyInAFile) {
  model::HostSnapshot s = Alice();
  s.sync.paused = true;
  s.sync.syncingFiles = 2;
  s.sync.keyInFile = true;
  show(s);
  EXPECT_TRUE(shown("keyInFile"));
  EXPECT_EQ(text("keyInFile"),
            "Your sync key stays in a file only you can read because this computer has no keyring.");
  click(item("pauseResume"));
  s.sync.paused = false;
  rig.host->answerDone(s);
  push(s);
  EXPECT_EQ(text("pauseResume"), "Pause syncing");
  click(item("pauseResume"));
  EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"paused":false},"id":"A1","type":"sync.setPaused"})",
                                                R"({"args":{"paused":true},"id":"A1","type":"sync.setPaused"})"}));

  // Replace key: the connect sheet, but on the sample only a note.
  click(item("replaceKey"));
  EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::connect());
  rig.model->setSheet(std::nullopt);
  s.isSample = true;
  show(s);
  const size_t sent = rig.host->performed.size();
  click(item("replaceKey"));
  EXPECT_FALSE(rig.model->sheet().has_value());
  ASSERT_TRUE(rig.model->note().has_value());
  EXPECT_EQ(*rig.model->note(), "Build 1: this would ask for a new sync key.");
  EXPECT_EQ(rig.host->performed.size(), sent);
}

TEST_F(SyncPaneTest, TheRefusedKeysCardShowsWhileItsItemIsListed) {
  for (bool seen : {false, true}) {
    for (bool sample : {false, true}) {
      SCOPED_TRACE(std::string(seen ? "seen" : "unseen") + (sample ? ", sample" : ""));
      model::HostSnapshot s = Alice();
      s.isSample = sample;
      s.waiting = {Item("k", WaitingItem::Kind::syncKeyRefused), Item("k2", WaitingItem::Kind::syncKeyRefused)};
      s.waiting[0].seen = seen;
      show(s);
      ASSERT_TRUE(shown("refusedCard"));
      EXPECT_EQ(item("refusedCard")->property("kind").toString(), "err");
      EXPECT_TRUE(shown("accountCard"));
      EXPECT_LT(rect(item("refusedCard")).y(), rect(item("accountCard")).y());
      EXPECT_TRUE(shown("replaceKey"));
      EXPECT_TRUE(shown("disconnect"));
      std::vector<QString> texts;
      for (QQuickItem* t : testing::FindAll(item("refusedCard"), QString()))
        if (t->inherits("QQuickText") && testing::Shown(t)) texts.push_back(t->property("text").toString());
      EXPECT_NE(std::find(texts.begin(), texts.end(), "Your sync key no longer works"), texts.end());
      EXPECT_NE(std::find(texts.begin(), texts.end(),
                          "All folders stopped syncing. Your files are safe on this computer."),
                texts.end());
      EXPECT_EQ(text("reconnect"), QString::fromUtf8("Reconnect\u2026"));
      click(item("reconnect"));
      EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::connect());
      EXPECT_FALSE(rig.model->note().has_value());
      rig.model->setSheet(std::nullopt);
      s.waiting.clear();
      push(s);
      EXPECT_FALSE(shown("refusedCard"));
    }
  }
}

TEST_F(SyncPaneTest, DisconnectAsksFirst) {
  for (bool sample : {false, true}) {
    SCOPED_TRACE(sample ? "sample" : "live");
    rig.host->performed.clear();
    model::HostSnapshot s = Alice();
    s.isSample = sample;
    show(s);
    click(item("disconnect"));
    EXPECT_EQ(alertTexts(), (std::pair<QString, QString>{
                                "Disconnect from Corvanta?",
                                "Syncing stops and Fernwick removes your sync key from this computer. Your files "
                                "stay here. Connect the same account again to sync the same folders."}));
    EXPECT_EQ(visible("alertAction")->property("text").toString(), "Disconnect");
    click(visible("alertCancel"));
    EXPECT_EQ(visible("alertBox"), nullptr);
    EXPECT_TRUE(rig.host->performed.empty());
    EXPECT_FALSE(item("view")->property("shown").isNull());

    click(item("disconnect"));
    key(Qt::Key_Escape);
    EXPECT_EQ(visible("alertBox"), nullptr);
    EXPECT_TRUE(rig.host->performed.empty());

    click(item("disconnect"));
    click(visible("alertAction"));
    EXPECT_EQ(visible("alertBox"), nullptr);
    EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"id":"A1","type":"sync.disconnect"})"}));
    // The account stays until the core says otherwise.
    EXPECT_TRUE(shown("accountCard"));
    model::HostSnapshot gone;
    gone.isSample = sample;
    rig.host->answerDone(gone);
    push(gone);
    EXPECT_EQ(text("syncHeading"), "Sync with Corvanta");
  }
}

TEST_F(SyncPaneTest, FoldersHereComeFirstWithTheirDotsAndLines) {
  model::HostSnapshot s = Alice();
  s.folders = {SyncFolder("A", "A", false, FolderState::upToDate), SyncFolder("B", "B", true, FolderState::upToDate),
               SyncFolder("local", "local", true, FolderState::off, FolderOrigin::local()),
               SyncFolder("C", "C", false, FolderState::upToDate), SyncFolder("D", "D", true, FolderState::upToDate)};
  show(s);
  EXPECT_EQ(rowOrder(), (std::vector<std::string>{"B", "D", "A", "C"}));
  EXPECT_EQ(item("folder-local"), nullptr);
  EXPECT_EQ(text("foldersTitle"), "Folders");

  struct Case {
    const char* what;
    std::string_view state;
    std::optional<model::FirstDownload> download;
    bool paused;
    int conflicts;
    const char* dot;
    const char* word;
    const char* review;
  };
  const Case cases[] = {
      {"first download", FolderState::syncing, model::FirstDownload{.done = 3, .total = 12}, false, 0, "blue",
       "downloading 3 of 12", nullptr},
      {"download without total", FolderState::syncing, model::FirstDownload{.done = 3, .total = 0}, false, 0, "blue",
       "syncing", nullptr},
      {"up to date, two conflicts", FolderState::upToDate, std::nullopt, false, 2, "amber", "up to date",
       "Review 2 in dashboard"},
      {"conflicts without items", FolderState::conflicts, std::nullopt, false, 0, "amber", "needs you", nullptr},
      {"unknown state", "resting", std::nullopt, false, 0, "muted", "not syncing", nullptr},
      {"account paused", FolderState::syncing, model::FirstDownload{.done = 3, .total = 12}, true, 0, "muted", "paused",
       nullptr},
      {"account paused, conflicts", FolderState::upToDate, std::nullopt, true, 1, "muted", "paused",
       "Review 1 in dashboard"},
      {"up to date", FolderState::upToDate, std::nullopt, false, 0, "green", "up to date", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::HostSnapshot t = Alice();
    t.sync.paused = c.paused;
    Folder b = SyncFolder("B", "B", true, c.state);
    b.download = c.download;
    t.folders = {b};
    for (int i = 0; i < c.conflicts; ++i) t.waiting.push_back(Item("c" + std::to_string(i), WaitingItem::Kind::conflict, "B"));
    t.waiting.push_back(Item("other", WaitingItem::Kind::conflict, "X"));
    t.waiting.push_back(Item("none", WaitingItem::Kind::conflict));
    show(t);
    EXPECT_EQ(item("dot-B")->property("kind").toString(), c.dot);
    EXPECT_EQ(subtitle("folder-B"), QString::fromUtf8("~/Corvanta/B \u00b7 ") + c.word);
    EXPECT_EQ(shown("review-B"), c.review != nullptr);
    if (c.review) {
      EXPECT_EQ(text("review-B"), c.review);
    }
    EXPECT_TRUE(shown("open-B"));
  }
}

TEST_F(SyncPaneTest, TheControlsOfFoldersHereAndNotHere) {
  model::HostSnapshot s = WithFolders();
  show(s);
  // Not here: its status, a muted dot, and Set up… or, paused, the words.
  EXPECT_EQ(subtitle("folder-marketing"), "Not on this computer yet");
  EXPECT_EQ(item("dot-marketing")->property("kind").toString(), "muted");
  EXPECT_TRUE(shown("setUp-marketing"));
  EXPECT_EQ(item("open-marketing"), nullptr);
  EXPECT_EQ(subtitle("folder-archive"), "Paused by the team's owner");
  EXPECT_EQ(text("viewOnly-archive"), "Can't sync here");
  EXPECT_EQ(item("setUp-archive"), nullptr);
  click(item("setUp-marketing"));
  EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::teamSetup("marketing"));
  rig.model->setSheet(std::nullopt);
  EXPECT_TRUE(rig.host->performed.empty());

  // Here: Review, Open (the dashboard for a served folder, else the file
  // manager), File Manager and Stop Syncing.
  click(item("review-alice"));
  EXPECT_EQ(item("view")->property("dashboards").toInt(), 1);
  click(item("open-alice"));
  click(item("open-design-team"));
  click(item("fileManager-alice"));
  EXPECT_EQ(text("fileManager-alice"), "File Manager");
  EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"route":"/roots/alice/files"},"id":"A1","type":"dashboard.open"})",
                                                R"({"args":{"id":"design-team"},"id":"A1","type":"folder.reveal"})",
                                                R"({"args":{"id":"alice"},"id":"A1","type":"folder.reveal"})"}));

  // The map decides whether File Manager and Stop Syncing show; no entry
  // allows.
  s.host.can = {{"folder.reveal", false}};
  show(s);
  EXPECT_FALSE(shown("fileManager-alice"));
  EXPECT_TRUE(shown("stopSyncing-alice"));
  s.host.can = {{"folder.setSynced", false}};
  show(s);
  EXPECT_TRUE(shown("fileManager-alice"));
  EXPECT_FALSE(shown("stopSyncing-alice"));
  s.host.can = {};
  s.folders[2].synced = false;  // alice's own, here but not synced
  show(s);
  EXPECT_FALSE(shown("stopSyncing-alice"));
}

TEST_F(SyncPaneTest, StopSyncingAsksAboutTheFolderItHolds) {
  model::HostSnapshot s = WithFolders();
  show(s);
  click(item("stopSyncing-design-team"));
  auto [title, message] = alertTexts();
  EXPECT_EQ(title, "Disconnect Design Team?");
  EXPECT_TRUE(message.endsWith(" AI editing keeps treating it as a team folder.")) << message.toStdString();
  EXPECT_EQ(visible("alertAction")->property("text").toString(), "Stop Syncing");
  // The question keeps its folder while the snapshot changes under it.
  s.folders[4].name = "Renamed";
  push(s);
  EXPECT_EQ(alertTexts().first, "Disconnect Design Team?");
  click(visible("alertCancel"));
  EXPECT_TRUE(rig.host->performed.empty());
  EXPECT_TRUE(item("view")->property("shown").isValid());

  click(item("stopSyncing-alice"));
  std::tie(title, message) = alertTexts();
  EXPECT_EQ(title, "Disconnect alice?");
  EXPECT_EQ(message, "Your files stay on this computer and keep being served. Changes no longer sync.");
  click(visible("alertAction"));
  EXPECT_EQ(visible("alertBox"), nullptr);
  EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"id":"alice","on":false},"id":"A1","type":"folder.setSynced"})"}));

  // Escape empties the held folder: the next question is about another.
  click(item("stopSyncing-design-team"));
  key(Qt::Key_Escape);
  EXPECT_EQ(visible("alertBox"), nullptr);
  click(item("stopSyncing-design-team"));
  EXPECT_EQ(alertTexts().first, "Disconnect Renamed?");
  EXPECT_EQ(bodies().size(), 1u);
}

TEST_F(SyncPaneTest, TheSampleOpensTheDashboardAndSaysWhatItWouldDo) {
  model::HostSnapshot s = WithFolders();
  s.isSample = true;
  s.host.can = {{"folder.reveal", false}, {"folder.setSynced", false}};
  show(s);
  EXPECT_TRUE(shown("fileManager-alice"));
  EXPECT_TRUE(shown("stopSyncing-alice"));
  click(item("open-design-team"));
  click(item("review-alice"));
  EXPECT_EQ(item("view")->property("dashboards").toInt(), 2);
  click(item("fileManager-design-team"));
  ASSERT_TRUE(rig.model->note().has_value());
  EXPECT_EQ(*rig.model->note(), "Build 1: this would show ~/Corvanta/Design Team in your file manager.");
  click(item("openCorvanta"));
  EXPECT_EQ(*rig.model->note(), "Build 1: this would open your folders on Corvanta.");
  EXPECT_TRUE(item("view")->property("urls").toList().isEmpty());
  click(item("setUp-marketing"));
  EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::teamSetup("marketing"));
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(SyncPaneTest, TheTeamsOnlyViewedAndOpenCorvanta) {
  struct Case {
    int64_t teams;
    const char* note;
  };
  for (const Case& c : {Case{0, nullptr}, Case{1, "1 team you can only view"}, Case{3, "3 teams you can only view"}}) {
    SCOPED_TRACE(c.teams);
    model::HostSnapshot s = WithFolders();
    s.sync.viewOnlyTeams = c.teams;
    show(s);
    EXPECT_EQ(shown("viewOnlyTeams"), c.note != nullptr);
    if (!c.note) continue;
    EXPECT_EQ(text("viewOnlyTeams"), c.note);
    EXPECT_EQ(text("openCorvanta"), QString::fromUtf8("Open Corvanta \u2197"));
    click(item("openCorvanta"));
    EXPECT_EQ(item("view")->property("urls").toStringList(), QStringList{"https://corvanta.com/dashboard"});
    EXPECT_TRUE(rig.host->performed.empty());
  }
  // Only local folders: no group at all.
  model::HostSnapshot s = Alice();
  s.folders = {SyncFolder("notes", "notes", true, FolderState::off, FolderOrigin::local())};
  s.sync.viewOnlyTeams = 2;
  show(s);
  EXPECT_FALSE(shown("foldersTitle"));
  EXPECT_FALSE(shown("foldersCard"));
}

TEST_F(SyncPaneTest, ScreenshotsOfBothStatesInBothSchemes) {
  for (bool dark : {false, true}) {
    model::HostSnapshot none;
    show(none, dark, 640);
    save("settings-sync-not-connected", dark, 640);

    model::HostSnapshot s = WithFolders();
    s.sync.keyInFile = true;
    s.sync.syncingFiles = 1;
    s.waiting.push_back(Item("k", WaitingItem::Kind::syncKeyRefused));
    show(s, dark, 900);
    save("settings-sync-connected", dark, 900);
  }
}

}  // namespace
}  // namespace fernwick::app::screens
