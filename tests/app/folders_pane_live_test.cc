// The Folders pane of the settings window over the relay and the core built
// in this tree, on a display of its own: a folder served through "Add a
// folder…" with a scripted chooser appears as a row; "Open in Dashboard"
// has the core open the folder's files; the
// copy-path button and "Copy Address" put the path and the address on the
// display's clipboard, as xclip reads it; a folder's page copies its
// address and removes the folder; the merge, relink and move sheets merge
// an inner folder, find a missing one at its new place and add Corvanta
// Local's folder.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/appmodel/folder_chooser.h"
#include "lib/base/process.h"
#include "tests/host/text_files.h"
#include "tests/shell/read_grants_seed.h"
#include "tests/app/allowed_page_core.h"

namespace fernwick::app::appmodel {
namespace {

using fernwick::app::testing::AllowedPageCore;
using screens::testing::FindItem;

// Answers each folder question with the next path it was given.
class ListChooser : public FolderChooser {
 public:
  std::deque<std::string> paths;
  std::optional<std::string> first(const model::HostSnapshot&) override { return std::nullopt; }
  void choose(const std::optional<std::string>&, const model::HostSnapshot&, PathDone done) override { next(done); }
  void chooseToTrust(const std::optional<std::string>&, const model::HostSnapshot&, PathDone done) override {
    next(done);
  }
  void chooseFile(PathDone done) override { done(std::nullopt); }

 private:
  void next(const PathDone& done) {
    if (paths.empty()) return done(std::nullopt);
    std::string p = paths.front();
    paths.pop_front();
    done(p);
  }
};

QQuickItem* Under(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  std::vector<QQuickItem*> todo{root};
  while (!todo.empty()) {
    QQuickItem* i = todo.back();
    todo.pop_back();
    if (i->objectName() == name) return i;
    for (QQuickItem* c : i->childItems()) todo.push_back(c);
  }
  return nullptr;
}

// The visible item of that name under root, every item above it visible.
QQuickItem* Shown(QQuickItem* root, const QString& name) {
  std::vector<QQuickItem*> todo{root};
  while (!todo.empty()) {
    QQuickItem* i = todo.back();
    todo.pop_back();
    if (!i->isVisible()) continue;
    if (i->objectName() == name) return i;
    for (QQuickItem* c : i->childItems()) todo.push_back(c);
  }
  return nullptr;
}

class LiveFoldersPane : public AllowedPageCore {
 protected:
  void SetUp() override {
    WriteAllowedPage();
    if (HasFatalFailure()) return;
    Begin();
  }
  // Starts the core for the model and makes the windows, once the test's
  // files are written.
  void Begin() {
    model = AppModel::Make(loop, relay, relay->last());
    // The core copies addresses with xclip, on this display.
    for (const char* name : {"DISPLAY", "XAUTHORITY"})
      if (const char* v = std::getenv(name)) folders.extra_env[name] = v;
    if (config.empty()) {
      StartCore();
    } else {
      relay->onRestart = [this] { model->hostRestarted(); };
      relay->onOpenURL = [this](const std::string& u) { urls.push_back(u); };
      ASSERT_TRUE(Start(config));
    }
    if (HasFatalFailure()) return;
    MakeWindows();
    windows->openExternalURL = [](const std::string&) {};
    model->setFolderChooser(chooser);
  }
  const model::Folder* byPath(const std::string& full) const {
    for (const model::Folder& f : model->snapshot().folders)
      if (f.fullPath == full) return &f;
    return nullptr;
  }
  QQuickItem* row(const std::string& id) { return FindItem(windows->settingsWindow(), ("local-" + id).c_str()); }
  void press(QQuickItem* button) {
    ASSERT_NE(button, nullptr);
    QMetaObject::invokeMethod(button, "clicked");
  }
  // What xclip reads from the display's clipboard, run beside Qt's events,
  // which answer it while this process owns the clipboard.
  std::string clipboard() {
    std::optional<std::string> out;
    std::thread reader([&] {
      base::ProcessOptions o;
      o.argv = {"/usr/bin/xclip", "-o", "-selection", "clipboard"};
      o.env = std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}};
      for (const char* name : {"DISPLAY", "XAUTHORITY"})
        if (const char* v = std::getenv(name)) (*o.env)[name] = v;
      auto r = base::Run(o, "", std::chrono::seconds(20));
      out = r ? r->out + r->err : r.error().message();
    });
    const bool done = Settled([&] { return out.has_value(); });
    reader.join();
    return done ? *out : "";
  }

  std::string config;  // the core's settings; empty for the fixture's own
  std::shared_ptr<ListChooser> chooser = std::make_shared<ListChooser>();
};

TEST_F(LiveFoldersPane, AFolderAddedIsListedOpenedAndCopied) {
  namespace fs = std::filesystem;
  const std::string outer = folders.home + "/Projects";
  fs::create_directories(outer);
  chooser->paths = {outer};

  windows->showSettings(model::SettingsPane::folders);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Settled([&] { return FindItem(w, "addFolder") != nullptr; }));
  press(FindItem(w, "addFolder"));
  ASSERT_TRUE(Settled([&] { return byPath(outer) && row(byPath(outer)->id); }))
      << model->note().value_or("") << host->stderrTail();
  const model::Folder o = *byPath(outer);
  ASSERT_TRUE(o.served);
  QQuickItem* outerRow = row(o.id);
  EXPECT_EQ(Under(outerRow, "tile")->property("tint").toString(), "teal");
  EXPECT_FALSE(Under(outerRow, "elbow")->isVisible());
  EXPECT_EQ(Under(outerRow, "address")->property("text").toString().toStdString(), o.address);

  // The core opens its dashboard through a one-time entry address, which
  // leads on to the folder's files.
  const size_t seen = urls.size();
  press(Under(outerRow, "openInDashboard"));
  ASSERT_TRUE(Settled([&] { return urls.size() > seen; })) << host->stderrTail();
  const std::string url = urls.back();
  ASSERT_TRUE(url.starts_with("http://")) << url;
  const size_t slash = url.find('/', 7);
  const std::string site = url.substr(7, slash - 7);
  const int port = std::stoi(site.substr(site.rfind(':') + 1));
  const auto entered = fernwick::testing::Request(port, site, url.substr(slash));
  EXPECT_EQ(entered.header.count("location") ? entered.header.at("location") : url,
            "/roots/" + o.id + "/files") << entered.status;

  press(Under(outerRow, "copyPath"));
  EXPECT_EQ(clipboard(), outer);
  EXPECT_EQ(model->note().value_or(""), "Copied " + o.path + " to the clipboard.");

  // The core copies the address itself; the note comes once it has.
  QObject* menu = outerRow->property("menu").value<QObject*>();
  ASSERT_NE(menu, nullptr);
  QQuickItem* copyAddress = nullptr;
  QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, copyAddress), Q_ARG(int, 1));
  ASSERT_NE(copyAddress, nullptr);
  QMetaObject::invokeMethod(copyAddress, "triggered");
  const std::string copied = "Copied " + o.address + " to the clipboard.";
  ASSERT_TRUE(Settled([&] { return model->note().value_or("") == copied; })) << host->stderrTail();
  // The core copies the address as the link it is.
  EXPECT_EQ(clipboard(), "http://" + o.address + "/");
}

// A served folder's page: "Copy address" has the core copy the address and
// the note follows its answer; "Remove folder", confirmed, has the core
// stop trusting the folder, and the window falls back to the Folders pane.
TEST_F(LiveFoldersPane, AFolderPageCopiesItsAddressAndRemovesTheFolder) {
  namespace fs = std::filesystem;
  const std::string dir = folders.home + "/Projects";
  fs::create_directories(dir);
  chooser->paths = {dir};
  windows->showSettings(model::SettingsPane::folders);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Settled([&] { return FindItem(w, "addFolder") != nullptr; }));
  press(FindItem(w, "addFolder"));
  ASSERT_TRUE(Settled([&] { return byPath(dir) != nullptr; })) << model->note().value_or("") << host->stderrTail();
  const model::Folder f = *byPath(dir);

  model->setRoute(model::SettingsRoute::folder(f.id));
  ASSERT_TRUE(Settled([&] { return FindItem(w, "copyAddress") != nullptr && FindItem(w, "pathLine") != nullptr; }));
  EXPECT_EQ(FindItem(w, "pathLine")->property("text").toString().toStdString(), f.path + " \u00b7 0 HTML files");
  press(FindItem(w, "copyAddress"));
  const std::string copied = "Copied " + f.address + " to the clipboard.";
  ASSERT_TRUE(Settled([&] { return model->note().value_or("") == copied; })) << host->stderrTail();
  EXPECT_EQ(clipboard(), "http://" + f.address + "/");

  press(FindItem(w, "removeFolder"));
  QQuickItem* confirm = nullptr;
  ASSERT_TRUE(Settled([&] {
    // The question's confirming button, once it shows.
    confirm = Shown(w->contentItem(), "alertAction");
    return confirm != nullptr;
  }));
  EXPECT_EQ(confirm->property("text").toString().toStdString(), "Remove");
  press(confirm);
  ASSERT_TRUE(Settled([&] { return byPath(dir) == nullptr; })) << model->note().value_or("") << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return FindItem(w, "pathLine") == nullptr && FindItem(w, "addFolder") != nullptr; }));
}

// Read grants seeded as the shell's own tests seed them, each taken away by
// its "Remove access".
class LiveFoldersPaneGrants : public LiveFoldersPane {
 protected:
  void SetUp() override {
    seeded = fernwick::testing::SeedReadGrants(folders);
    ASSERT_EQ(seeded.error, "");
    // The core's settings as the seed wrote them, on its port.
    config = fmt::format(R"({{"startOnLogin":false,"port":{},"siteSlugs":{{"{}":"fernwick7","{}":"fernwick8"}}}})",
                         seeded.port, seeded.one, seeded.two);
    Begin();
  }
  fernwick::testing::SeededReadGrants seeded;
};

TEST_F(LiveFoldersPaneGrants, EachGrantLeavesWithRemoveAccess) {
  windows->showSettings(model::SettingsPane::folders);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Settled([&] {
    return model->snapshot().readAccess.size() == seeded.ids.size() &&
           FindItem(w, ("removeAccess-" + seeded.ids.front()).c_str());
  })) << host->stderrTail();
  EXPECT_EQ(FindItem(w, "readAccessTitle")->property("text").toString(), "Read access");
  for (const std::string& id : seeded.ids) {
    press(FindItem(w, ("removeAccess-" + id).c_str()));
    ASSERT_TRUE(Settled([&] {
      for (const model::ReadAccess& a : model->snapshot().readAccess)
        if (a.id == id) return false;
      return !FindItem(w, ("access-" + id).c_str());
    })) << id << host->stderrTail();
  }
  // The group's title goes with its last grant.
  const QQuickItem* title = FindItem(w, "readAccessTitle");
  EXPECT_TRUE(!title || !title->isVisible());
}

// alice connected through the fake hosted service (tests/servicefake),
// syncing the served folder notes, whose history file of 120 entries is
// written before the core starts.
class LiveFoldersPaneHistory : public LiveFoldersPane {
 protected:
  static constexpr std::string_view kNotes = "a1a1a1a1a1a1a1a1";
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    WriteAllowedPage();
    if (HasFatalFailure()) return;
    using fernwick::testing::WriteText;
    const std::string key = "cvsk_" + std::string(64, 'a'), notes = folders.home + "/notes";
    folders.extra_env["FERNWICK_SECRET_STORE"] = "file";
    folders.extra_env["FERNWICK_FOLDER_LOCKS"] = folders.root + "/locks";
    folders.extra_env["FERNWICK_SERVICE_CMD"] = "/usr/bin/node " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
    WriteText(folders.config_dir + "/service/hosted.json", fmt::format(R"({{
  "{}": {{"actor": {{"id": 42, "username": "alice", "fullName": "Alice Archer"}},
          "accounts": [{{"id": 42, "kind": "user", "username": "alice", "displayName": "Alice", "role": "owner",
                         "webUrl": null, "sync": {{"enabled": true, "reason": null}}}}]}}}})",
                                                                      key));
    WriteText(folders.config_dir + "/sync.json", fmt::format(R"({{
  "v": 1, "deviceId": "0b9c9bfa-8f7e-4d5c-9a0b-7c1d2e3f4a5b",
  "account": {{"actorId": 42, "username": "alice", "fullName": "Alice Archer", "keySuffix": "aaaa",
               "keyStore": "file", "connectedAt": "2024-05-01T10:00:00Z"}},
  "paused": false, "keyRefused": null,
  "accounts": [{{"accountId": 42, "kind": "user", "username": "alice", "displayName": "Alice", "role": "owner",
                 "folderId": "{}", "sync": {{"enabled": true, "reason": null}}, "webUrl": null}}],
  "syncSessions": [{{"id": "S", "rootId": "{}", "accountId": 42, "kind": "user",
                     "cached": {{"username": "alice", "displayName": "Alice", "role": "owner"}}, "paused": null,
                     "legacyMetaDir": null, "enabled": true}}],
  "notified": []
}}
)",
                                                             kNotes, kNotes));
    const std::string secrets = folders.config_dir + "/secrets";
    WriteText(secrets + "/sync-key", key);
    namespace fs = std::filesystem;
    fs::permissions(secrets + "/sync-key", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(secrets, fs::perms::owner_all);
    WriteText(notes + "/a.html", "<p>a</p>");
    std::string history;
    for (int i = 0; i < 120; ++i)
      history += fmt::format(R"({{"id":"e{}","at":"2024-05-01T10:00:00Z","kind":"uploaded","path":"x{}.html"}})",
                             i, i) + "\n";
    WriteText(folders.config_dir + "/sync-history/" + std::string(kNotes) + ".jsonl", history);
    config = fmt::format(R"({{"startOnLogin": false, "port": {},
  "servedFolders": [{{"id": "{}", "name": "notes", "path": "{}", "serving": true}}]}})",
                         fernwick::testing::FreePort(), kNotes, notes);
    Begin();
  }
};

TEST_F(LiveFoldersPaneHistory, ThePageListsAllPagesOfTheCoresHistory) {
  windows->showSettings(model::SettingsPane::folders);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Settled([&] { return model->snapshot().folder(std::string(kNotes)).has_value(); }))
      << host->stderrTail();
  model->setRoute(model::SettingsRoute::folderHistory(std::string(kNotes)));
  ASSERT_TRUE(Settled([&] { return FindItem(w, "entry-0-0") != nullptr; })) << host->stderrTail();
  EXPECT_EQ(FindItem(w, "title")->property("text").toString().toStdString(), "Folder history \u00b7 notes");
  EXPECT_EQ(FindItem(w, "dayTitle")->property("text").toString().toStdString(), "May 1, 2024");
  // One day, one card: 120 rows, newest first, each once, met as the
  // window's scroller goes down to the end, where the last one shows (the
  // page makes only the rows in view).
  QQuickItem* scroller = FindItem(w, "scroller");
  ASSERT_NE(scroller, nullptr);
  std::set<std::string> titles;
  ASSERT_TRUE(Settled([&] {
    for (int i = 0; i < 130; ++i)
      if (QQuickItem* r = FindItem(w, fmt::format("entry-0-{}", i).c_str()))
        titles.insert(Under(r, "entryTitle")->property("text").toString().toStdString());
    const double end = scroller->property("contentHeight").toDouble() - scroller->height();
    const double y = scroller->property("contentY").toDouble();
    if (y < end) {
      // Half a view down, laid out and drawn before the rows are met again.
      scroller->setProperty("contentY", std::min(end, y + scroller->height() / 2));
      w->grabWindow();
    }
    return titles.size() >= 120 && FindItem(w, "entry-0-119") != nullptr;
  })) << titles.size() << " rows met; " << host->stderrTail();
  EXPECT_EQ(titles.size(), 120u);
  EXPECT_TRUE(titles.contains("Uploaded x0.html") && titles.contains("Uploaded x119.html"));
  EXPECT_EQ(FindItem(w, "entry-0-120"), nullptr);
  EXPECT_EQ(FindItem(w, "day-1"), nullptr);
}

// The folder a/ of the home trusted from the start, on its own site, so
// that a folder inside it moves to a new address when trusted.
class LiveFoldersPaneTrust : public LiveFoldersPane {
 protected:
  void SetUp() override {
    WriteAllowedPage();
    if (HasFatalFailure()) return;
    folders.KeepTrustedFoldersUnserved();
    std::filesystem::create_directories(folders.home + "/a/inner");
    config = fmt::format(
        R"({{"startOnLogin":false,"port":{},"workspaceFolders":[{{"id":"00000000000000a1","path":"{}"}}]}})",
        fernwick::testing::FreePort(), folders.home + "/a");
    Begin();
  }
};

TEST_F(LiveFoldersPaneTrust, TheSheetWarnsOfTheNewAddressAndTrustsTheFolder) {
  const std::string inner = folders.home + "/a/inner";
  windows->showSettings(model::SettingsPane::folders);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  model->setSheet(model::PreviewSheet::trustFolder("inner", inner));
  auto shown = [&](const char* name) {
    QQuickItem* i = FindItem(w, name);
    return i && i->isVisible() ? i : nullptr;
  };
  ASSERT_TRUE(Settled([&] { return shown("warningText") && shown("trust") && shown("trust")->isEnabled(); }))
      << host->stderrTail();
  EXPECT_EQ(shown("warningText")->property("text").toString().toStdString(),
            "inner is inside a. Its HTML files get a new address, and nothing they stored in your browser moves "
            "with them.");
  EXPECT_EQ(shown("trust")->property("text").toString().toStdString(), "Trust with new address");
  press(shown("trust"));
  ASSERT_TRUE(Settled([&] { return !model->sheet() && byPath(inner) && row(byPath(inner)->id); }))
      << model->note().value_or("") << host->stderrTail();
}

// a/inner trusted at an address of its own inside the trusted a, then
// merged into a through the merge sheet: the core takes it into a's
// address, and the pane no longer lists it as an inner folder of a.
TEST_F(LiveFoldersPaneTrust, TheMergeSheetMergesAnInnerFolderIntoItsParent) {
  const std::string inner = folders.home + "/a/inner";
  windows->showSettings(model::SettingsPane::folders);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  std::optional<HostOutcome> trusted;
  model->submit(HostAction{HostAction::trustFolder{"inner", inner, {"inside-trusted"}}},
                [&](HostOutcome o) { trusted = std::move(o); });
  ASSERT_TRUE(Settled([&] { return trusted && byPath(inner) && row(byPath(inner)->id); }))
      << model->note().value_or("") << host->stderrTail();
  const model::Folder child = *byPath(inner);
  ASSERT_TRUE(child.parentID.has_value());

  const std::string parent = *child.parentID;
  EXPECT_TRUE(Under(row(child.id), "elbow")->isVisible());
  EXPECT_EQ(model->snapshot().children(parent).size(), 1u);

  // The parent row's details list the inner folder with its merge button,
  // which opens the sheet.
  QQuickItem* parentRow = row(parent);
  ASSERT_NE(parentRow, nullptr);
  press(Under(parentRow, "more"));
  ASSERT_TRUE(Settled([&] { return Shown(parentRow, "merge") != nullptr; }));
  press(Shown(parentRow, "merge"));
  ASSERT_TRUE(Settled([&] { return Shown(w->contentItem(), "confirmMerge") != nullptr; }));
  EXPECT_EQ(model->sheet(), model::PreviewSheet::merge(child.id));
  EXPECT_EQ(Shown(w->contentItem(), "confirmMerge")->property("text").toString().toStdString(), "Merge into a");
  press(Shown(w->contentItem(), "confirmMerge"));
  // Merged, it takes a's address: no longer an inner folder of its own.
  ASSERT_TRUE(Settled([&] {
    const model::Folder* f = byPath(inner);
    return !model->sheet() && f && !f->parentID && model->snapshot().children(parent).empty() && row(f->id) &&
           !Under(row(f->id), "elbow")->isVisible();
  })) << model->note().value_or("") << host->stderrTail();
}

// The trusted folder a, renamed to b on disk while the core was off: it is
// missing, and "Find it…" at b, after the core's check, links it there.
class LiveFoldersPaneRelink : public LiveFoldersPane {
 protected:
  void SetUp() override {
    WriteAllowedPage();
    if (HasFatalFailure()) return;
    folders.KeepTrustedFoldersUnserved();
    std::filesystem::create_directories(folders.home + "/b");
    std::ofstream(folders.home + "/b/index.html") << "<p>b</p>";
    config = fmt::format(
        R"({{"startOnLogin":false,"port":{},"workspaceFolders":[{{"id":"00000000000000a1","path":"{}"}}]}})",
        fernwick::testing::FreePort(), folders.home + "/a");
    Begin();
  }
};

TEST_F(LiveFoldersPaneRelink, FindItLinksTheMissingFolderAtItsNewPlace) {
  const std::string moved = folders.home + "/b";
  windows->showSettings(model::SettingsPane::folders);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  auto folder = [&] { return model->snapshot().folder("00000000000000a1"); };
  ASSERT_TRUE(Settled([&] { return folder() && folder()->missingOnDisk; })) << host->stderrTail();

  // The row's details offer "Find it…", which asks the chooser and opens
  // the sheet at its answer; the sheet's own "Find it…" waits for the check.
  chooser->paths = {moved};
  ASSERT_TRUE(Settled([&] { return row("00000000000000a1") != nullptr; }));
  QQuickItem* missing = row("00000000000000a1");
  press(Under(missing, "more"));
  ASSERT_TRUE(Settled([&] { return Shown(missing, "findIt") != nullptr; }));
  press(Shown(missing, "findIt"));
  ASSERT_TRUE(Settled([&] {
    QQuickItem* relink = Shown(w->contentItem(), "relink");
    return model->sheet() && relink && relink->isEnabled() &&
           FindItem(w, "path")->property("text").toString().toStdString() == moved;
  })) << model->note().value_or("") << host->stderrTail();
  EXPECT_EQ(model->sheet(), model::PreviewSheet::relinkFolder("00000000000000a1", moved));
  press(Shown(w->contentItem(), "relink"));
  ASSERT_TRUE(Settled([&] { return !model->sheet() && folder() && !folder()->missingOnDisk; }))
      << model->note().value_or("") << host->stderrTail();
  EXPECT_EQ(folder()->fullPath, moved);
}

// Corvanta Local seeded with one folder, plans, on a port of its own, as
// the sync tests seed it: the move card opens the move sheet, which moves
// plans over.
class LiveFoldersPaneMove : public LiveFoldersPane {
 protected:
  void SetUp() override {
    WriteAllowedPage();
    if (HasFatalFailure()) return;
    using fernwick::testing::WriteText;
    const std::string local = folders.root + "/local";
    plans = folders.home + "/plans";
    oldPort = fernwick::testing::FreePort();
    folders.extra_env["FERNWICK_LOCAL_USERDATA"] = local;
    WriteText(plans + "/notes/index.html", "<p>plans</p>");
    WriteText(plans + "/.corvanta/sync-root.json", R"({"rootId":"r1"})");
    WriteText(local + "/settings.json", fmt::format(R"({{"settingsVersion": 2,
      "roots": [{{"id": "r1", "path": "{}", "port": {}}}]}})", plans, oldPort));
    Begin();
  }
  std::string plans;
  int oldPort = 0;
};

TEST_F(LiveFoldersPaneMove, TheMoveSheetAddsCorvantaLocalsFolder) {
  windows->showSettings(model::SettingsPane::folders);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Settled([&] { return Shown(w->contentItem(), "moveCard") && FindItem(w, "moveFolders"); }))
      << host->stderrTail();
  press(FindItem(w, "moveFolders"));
  QQuickItem* r1 = nullptr;
  ASSERT_TRUE(Settled([&] {
    r1 = Shown(w->contentItem(), "folder-r1");
    return r1 && Shown(w->contentItem(), "addFolders") && Shown(w->contentItem(), "addFolders")->isEnabled();
  })) << host->stderrTail();
  EXPECT_EQ(model->sheet(), model::PreviewSheet::moveFromLocal());
  EXPECT_EQ(Under(r1, "mapping")->property("text").toString().toStdString(),
            fmt::format("localhost:{} \u2192 {}", oldPort, model->snapshot().moveFolders.at(0).address));
  EXPECT_TRUE(r1->property("on").toBool());
  press(Shown(w->contentItem(), "addFolders"));
  ASSERT_TRUE(Settled([&] {
    const model::Folder* f = byPath(plans);
    return model->sheet() == model::PreviewSheet::movedFromLocal() && f && f->served;
  })) << model->note().value_or("") << host->stderrTail();
  QQuickItem* moved = nullptr;
  ASSERT_TRUE(Settled([&] { return (moved = Shown(w->contentItem(), "movedSheet")) != nullptr; }));
  EXPECT_EQ(moved->property("title").toString().toStdString(), "Folders added to Fernwick");
}

}  // namespace
}  // namespace fernwick::app::appmodel
