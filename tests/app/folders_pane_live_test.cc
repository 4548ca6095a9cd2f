// The Folders pane of the settings window over the relay and the core built
// in this tree, on a display of its own: a folder served through "Add a
// folder…" with a scripted chooser appears as a row; "Open in Dashboard"
// has the core open the folder's files; the
// copy-path button and "Copy Address" put the path and the address on the
// display's clipboard, as xclip reads it; a folder's page copies its
// address and removes the folder.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <thread>

#include "app/appmodel/folder_chooser.h"
#include "lib/base/process.h"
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

}  // namespace
}  // namespace fernwick::app::appmodel
