// The move and moved sheets offscreen in the settings window's sheet router
// over a scripted host: the offered folders and their ticks, what keeps the
// move from starting, the key connected first, the move and its refusals,
// the conflicts waiting and the ways on after a move; and PNGs of both,
// light and dark.
#include <QClipboard>
#include <QGuiApplication>

#include "app/screens/folders/folder_sheets_testing.h"

namespace fernwick::app::screens {
namespace {

using model::MoveFolderInfo;
using model::PreviewSheet;
using model::WaitingItem;

using MoveSheetsTest = testing::FolderSheetsRig;

MoveFolderInfo Offered(std::string id, std::string skip = "") {
  return {.id = id, .name = "Folder " + id, .port = 4321, .address = id + ".fernwick.localhost:1212",
          .skip = std::move(skip)};
}

model::HostSnapshot Offer(std::vector<MoveFolderInfo> folders, bool localRunning, bool needsKey) {
  model::HostSnapshot s;
  s.localMoveOffer = true;
  s.moveFolders = std::move(folders);
  s.moveBlockers = {.localRunning = localRunning, .needsKey = needsKey};
  return s;
}

class MoveSheets : public MoveSheetsTest {
 protected:
  void show(const model::HostSnapshot& s, bool dark = false) {
    close();
    push(s);
    ASSERT_TRUE(openSheet(PreviewSheet::moveFromLocal(), dark, 520, 520));
  }
  bool on(const char* row) {
    QQuickItem* r = item(row);
    return r && r->property("on").toBool();
  }
  bool canAdd() { return item("addFolders") && item("addFolders")->isEnabled(); }
  // A click near the right end of a row, right of its texts.
  void clickRightOf(const char* row) {
    QQuickItem* r = item(row);
    ASSERT_NE(r, nullptr) << row;
    layout();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, r->mapToScene(QPointF(r->width() - 20, r->height() / 2)).toPoint());
    settle();
  }
};

TEST_F(MoveSheets, WhileCorvantaLocalRunsNothingMovesAndQuitAsksEachTime) {
  show(Offer({Offered("A")}, true, false));
  EXPECT_EQ(title(), "Add your Corvanta Local folders");
  EXPECT_DOUBLE_EQ(box()->property("dialogWidth").toDouble(), 520);
  EXPECT_DOUBLE_EQ(box()->property("titleSize").toDouble(), 17);
  EXPECT_TRUE(shown("beforeYouMove"));
  EXPECT_EQ(text("beforeYouMove"), "Before you add them");
  EXPECT_TRUE(shown("localRunning"));
  EXPECT_EQ(text("quitLocal"), "Quit Corvanta Local");
  EXPECT_TRUE(on("folder-A"));
  EXPECT_FALSE(canAdd());
  EXPECT_DOUBLE_EQ(item("addFolders")->opacity(), 0.42);
  EXPECT_FALSE(shown("keyField"));
  EXPECT_EQ(text("comesAlong"),
            "Versions and open conflicts come along. Old bookmarks redirect. Anything a page kept only in browser "
            "storage stays at the old address.");

  for (int i = 0; i < 2; ++i) {
    click(item("quitLocal"));
    rig.host->answerDone(Offer({Offered("A")}, true, false));
    settle();
  }
  EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"id":"R1","type":"move.quitLocal"})",
                                                R"({"id":"R1","type":"move.quitLocal"})"}));
  EXPECT_FALSE(canAdd());

  // The group goes once the core says Corvanta Local has quit.
  push(Offer({Offered("A")}, false, false));
  EXPECT_FALSE(shown("beforeYouMove"));
  EXPECT_FALSE(shown("localRunning"));
  EXPECT_TRUE(canAdd());
  EXPECT_DOUBLE_EQ(item("addFolders")->opacity(), 1);
}

TEST_F(MoveSheets, TheKeyIsConnectedFirstAndTheTickedFoldersMoveInTheOffersOrder) {
  show(Offer({Offered("A"), Offered("B"), Offered("C")}, false, true));
  EXPECT_TRUE(shown("keyField"));
  EXPECT_EQ(item("key")->property("echoMode").toInt(), 2);  // TextInput.Password
  EXPECT_TRUE(item("key")->property("mono").toBool());
  EXPECT_EQ(item("key")->property("placeholderText").toString().right(1), QString::fromUtf8("\u2026"));
  for (const char* row : {"folder-A", "folder-B", "folder-C"}) click(item(row));
  EXPECT_FALSE(on("folder-A") || on("folder-B") || on("folder-C"));
  for (const char* row : {"folder-C", "folder-B", "folder-A"}) click(item(row));
  EXPECT_TRUE(on("folder-A") && on("folder-B") && on("folder-C"));
  EXPECT_FALSE(canAdd());  // no key yet

  click(item("key"));
  type(QStringLiteral("  "));
  EXPECT_TRUE(canAdd());  // spaces count as typed
  click(item("addFolders"));
  ASSERT_EQ(bodies(), std::vector<std::string>{R"({"args":{"key":"  ","username":""},"id":"R1","type":"sync.connect"})"});
  EXPECT_EQ(item("key")->property("text").toString(), "");
  EXPECT_FALSE(canAdd());
  EXPECT_DOUBLE_EQ(item("addFolders")->opacity(), 0.42);
  EXPECT_TRUE(item("notNow")->isEnabled());

  rig.host->answerDone(Offer({Offered("A"), Offered("B"), Offered("C")}, false, false));
  settle();
  ASSERT_EQ(bodies().size(), 2u);
  EXPECT_EQ(bodies()[1], R"({"args":{"folderIDs":["A","B","C"]},"id":"R1","type":"move.start"})");
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::moveFromLocal());
  rig.host->answerDone();
  settle();
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::movedFromLocal());
  EXPECT_EQ(title(), "Folders added to Fernwick");
}

TEST_F(MoveSheets, ARefusedConnectSaysItsCodeMovesNothingAndWantsTheKeyAgain) {
  show(Offer({Offered("A"), Offered("B")}, false, true));
  click(item("folder-B"));
  // Paste takes the clipboard's text whole, spaces and all.
  QGuiApplication::clipboard()->setText(QStringLiteral(" cvsk_abc "));
  click(item("paste"));
  EXPECT_EQ(item("key")->property("text").toString(), QStringLiteral(" cvsk_abc "));
  click(item("addFolders"));
  ASSERT_EQ(bodies(), std::vector<std::string>{
                          R"({"args":{"key":" cvsk_abc ","username":""},"id":"R1","type":"sync.connect"})"});
  rig.host->answerRefused("sync-key-refused", "");
  settle();
  EXPECT_EQ(rig.model->note(), "sync-key-refused");
  EXPECT_EQ(bodies().size(), 1u);
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::moveFromLocal());
  EXPECT_TRUE(on("folder-A"));
  EXPECT_FALSE(on("folder-B"));
  EXPECT_EQ(item("key")->property("text").toString(), "");
  EXPECT_FALSE(canAdd());

  // A refused move: its text as the note, the sheet ready again.
  push(Offer({Offered("A"), Offered("B")}, false, false));
  EXPECT_FALSE(shown("keyField"));
  click(item("addFolders"));
  EXPECT_EQ(bodies().back(), R"({"args":{"folderIDs":["A"]},"id":"R1","type":"move.start"})");
  rig.host->answerRefused("local-running", "Quit Corvanta Local first.");
  settle();
  EXPECT_EQ(rig.model->note(), "Quit Corvanta Local first.");
  EXPECT_TRUE(canAdd());
  EXPECT_EQ(rig.model->sheet(), PreviewSheet::moveFromLocal());

  // "Not now" closes it; shown again it starts afresh, everything ticked.
  click(item("notNow"));
  EXPECT_FALSE(rig.model->sheet().has_value());
  rig.model->setSheet(PreviewSheet::moveFromLocal());
  settle();
  EXPECT_TRUE(on("folder-A"));
  EXPECT_TRUE(on("folder-B"));
}

TEST_F(MoveSheets, EachRowSaysWhereItGoesAndWhyItStayed) {
  show(Offer({Offered("A"), Offered("B", "folder-missing"), Offered("C", "no-such-reason")}, false, false));
  const auto under = [&](const char* row, const char* name) {
    QQuickItem* i = testing::Find(item(row), QString::fromUtf8(name));
    return i && testing::Shown(i) ? i->property("text").toString().toStdString() : std::string();
  };
  EXPECT_EQ(under("folder-A", "name"), "Folder A");
  EXPECT_EQ(under("folder-A", "mapping"), "localhost:4321 \u2192 A.fernwick.localhost:1212");
  EXPECT_EQ(under("folder-A", "stayed"), "");
  EXPECT_EQ(under("folder-B", "stayed"),
            "Stayed: this folder can't be found where it was. Put it back, then try again.");
  EXPECT_EQ(under("folder-C", "stayed"),
            "Stayed with Corvanta Local. Try adding it again, or check the app log in Settings.");
  EXPECT_TRUE(on("folder-B"));  // offered ticked all the same

  // A click right of the texts flips the tick too.
  clickRightOf("folder-B");
  EXPECT_FALSE(on("folder-B"));
  clickRightOf("folder-B");
  EXPECT_TRUE(on("folder-B"));
  click(item("addFolders"));
  EXPECT_EQ(bodies().back(), R"({"args":{"folderIDs":["A","B","C"]},"id":"R1","type":"move.start"})");
}

TEST_F(MoveSheets, NoFolderOfferedNothingToAddAndTheSampleCountsItsConflicts) {
  show(Offer({}, false, false));
  EXPECT_FALSE(canAdd());
  model::HostSnapshot sample = Offer({Offered("A")}, false, false);
  sample.isSample = true;
  show(sample);
  EXPECT_EQ(text("comesAlong"),
            "Versions and 2 open conflicts come along, still waiting for you. Old bookmarks redirect. Anything a page "
            "kept only in browser storage stays at the old address.");
}

model::HostSnapshot Waiting(std::vector<WaitingItem::Kind> kinds) {
  model::HostSnapshot s;
  for (size_t i = 0; i < kinds.size(); ++i)
    s.waiting.push_back({.id = "w" + std::to_string(i), .kind = kinds[i], .title = "t", .seen = i == 0});
  return s;
}

TEST_F(MoveSheets, TheMovedSheetCountsTheConflictsWaiting) {
  using K = WaitingItem::Kind;
  struct Case {
    std::vector<K> kinds;
    std::string line;
  };
  const std::vector<Case> cases{
      {{K::conflict, K::programRequest, K::conflict, K::nameClash, K::conflict},
       "3 conflicts are waiting in Needs you."},
      {{K::folderMissing, K::conflict}, "1 conflict is waiting in Needs you."},
      {{K::serviceFailed}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    push(Waiting(c.kinds));
    ASSERT_TRUE(openSheet(PreviewSheet::movedFromLocal(), false, 460));
    EXPECT_EQ(title(), "Folders added to Fernwick");
    EXPECT_EQ(shown("conflicts"), !c.line.empty()) << c.line;
    if (!c.line.empty()) { EXPECT_EQ(text("conflicts"), c.line); }
    close();
  }
  // The line follows the snapshot while the sheet is open.
  push(Waiting({}));
  ASSERT_TRUE(openSheet(PreviewSheet::movedFromLocal(), false, 460));
  EXPECT_FALSE(shown("conflicts"));
  push(Waiting({K::conflict, K::conflict}));
  EXPECT_EQ(text("conflicts"), "2 conflicts are waiting in Needs you.");
}

TEST_F(MoveSheets, TheMovedSheetsWaysOnCloseItFirst) {
  model::HostSnapshot s = Waiting({});
  model::Folder f;
  f.id = "f1";
  f.name = "Notes";
  f.onThisMac = true;
  s.folders = {f};
  push(s);
  rig.model->setRoute(model::SettingsRoute::folder("f1"));
  ASSERT_TRUE(openSheet(PreviewSheet::movedFromLocal(), false, 460));
  EXPECT_EQ(text("openSettings"), "Open Settings");
  click(item("openSettings"));
  EXPECT_FALSE(rig.model->sheet().has_value());
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::pane(model::SettingsPane::folders));
  close();

  ASSERT_TRUE(openSheet(PreviewSheet::movedFromLocal(), false, 460));
  QObject* actions = item("router")->property("actions").value<QObject*>();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(text("openDashboard"), "Open dashboard");
  click(item("openDashboard"));
  EXPECT_FALSE(rig.model->sheet().has_value());
  EXPECT_EQ(actions->property("dashboards").toInt(), 1);
  EXPECT_FALSE(actions->property("sheetThen").toBool());
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(MoveSheets, PicturesOfBothSheetsLightAndDark) {
  for (bool dark : {false, true}) {
    show(Offer({Offered("velmora"), Offered("design-team", "folder-missing")}, true, true), dark);
    saveShot("sheet-move", dark);
    push(Waiting({WaitingItem::Kind::conflict, WaitingItem::Kind::conflict}));
    close();
    ASSERT_TRUE(openSheet(PreviewSheet::movedFromLocal(), dark, 460, 370));
    saveShot("sheet-moved", dark);
    close();
  }
}

}  // namespace
}  // namespace fernwick::app::screens
