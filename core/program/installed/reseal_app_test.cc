// Rebuilding desktop entries: a record without loader version gets an entry
// for the running program (the person's own icon kept, the old entry in the
// Trash), nothing is rebuilt while an update is applied or rolled back or
// when the record changed, a failed record write leaves the old entry, and
// the start-up pass clears what an interrupted rebuild staged.
#include "core/program/installed/reseal_app.h"

#include "core/apps/launchers/entry_reseal.h"
#include "core/program/installed/install_fixture_testing.h"
#include "core/system/detached/detached.h"
#include "core/updates/state/state.h"
#include "lib/base/desktop_entry.h"

namespace fernwick::installed {
namespace {

namespace fs = std::filesystem;
using testing::InstallAppTest;

constexpr std::string_view kOldEntry =
    "[Desktop Entry]\nType=Application\nName=Todo\nExec=/opt/old/fernwick --app {id}\nIcon={icon}\n"
    "X-Fernwick-InstallID={id}\nX-Fernwick-BundleID=fernwick-pageapp-{id}\n";

class ResealTest : public InstallAppTest {
 protected:
  // An installed app whose record lost its loader version, with an entry of
  // an older program naming icon ("" for the app's own).
  pageapps::Record OldApp(std::string icon = "") {
    pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
    if (icon.empty()) icon = pageapps::DesktopIconPath(home, r.id);
    old_text = base::ReplaceAll(base::ReplaceAll(kOldEntry, "{id}", r.id), "{icon}", icon);
    EXPECT_TRUE(base::WriteFile(r.launcher_path, old_text));
    auto updated = store().Update(r.id, [](pageapps::Record& x) { x.loader = 0; });
    EXPECT_TRUE(updated);
    return updated.value_or(r);
  }
  std::string Entry(const pageapps::Record& r) { return base::ReadFile(r.launcher_path).value_or(""); }
  std::vector<std::string> Trashed() {
    std::vector<std::string> out;
    const std::string files = home + "/.local/share/Trash/files";
    if (fs::exists(files)) {
      for (const auto& e : fs::directory_iterator(files)) out.push_back(e.path().filename());
    }
    return out;
  }
  void WriteUpdateState(const std::string& phase, std::chrono::system_clock::time_point at) {
    update::State st;
    st.phase = phase;
    st.from = "2.3.0";
    st.to = "2.4.0";
    st.txid = "0123456789abcdef0123456789abcdef";
    st.time = at;
    ASSERT_TRUE(base::MkdirAll(update::UpdatesDir(rt.config_dir), 0700));
    ASSERT_TRUE(update::WriteState(update::UpdatesDir(rt.config_dir), st));
  }
  std::string old_text;
};

TEST_F(ResealTest, AnEntryWithoutLoaderIsRebuiltForThisProgram) {
  const std::string custom = home + "/Pictures/todo.png";
  pageapps::Record r = OldApp(custom);
  ResealPageApp(a, r);
  auto self = update::InstallPath();
  ASSERT_TRUE(self);
  EXPECT_EQ(pageapps::DesktopValue(r.launcher_path, "Exec"), base::DesktopExecArg(pageapps::HostProgram(*self)) +
                                                                 " --app " + r.id);
  EXPECT_EQ(pageapps::DesktopValue(r.launcher_path, "Icon"), custom);  // the person's icon stays
  EXPECT_EQ(pageapps::DesktopInstallID(r.launcher_path), r.id);
  EXPECT_EQ(fs::status(r.launcher_path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(store().Get(r.id)->loader, pageapps::kDesktopLoader);
  EXPECT_FALSE(fs::exists(pageapps::StagedEntryPath(r.launcher_path)));
  // The old entry went to the Trash under a name no menu reads.
  const std::vector<std::string> trashed = Trashed();
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(base::ReadFile(home + "/.local/share/Trash/files/" + trashed[0]).value_or(""), old_text);
  EXPECT_EQ(fs::path(trashed[0]).extension(), ".reseal");

  // Its own icon drawn again when it went missing.
  fs::remove(pageapps::DesktopIconPath(home, r.id));
  pageapps::Record again = *store().Get(r.id);
  ResealPageApp(a, again);
  EXPECT_TRUE(base::IsRegular(pageapps::DesktopIconPath(home, r.id)));
}

TEST_F(ResealTest, NothingIsRebuiltWhileTheBuildMayNotStayOrTheRecordChanged) {
  pageapps::Record r = OldApp();
  const auto now = std::chrono::system_clock::now();
  for (const char* phase : {"applying", "rolledBack"}) {
    SCOPED_TRACE(phase);
    WriteUpdateState(phase, now);
    EXPECT_FALSE(UpdateStays(rt.config_dir));
    ResealPageApp(a, r);
    EXPECT_EQ(Entry(r), old_text);
  }
  WriteUpdateState("done", now);
  EXPECT_TRUE(UpdateStays(rt.config_dir));

  // A request made for a record whose launcher changed meanwhile.
  pageapps::Record stale = r;
  stale.cdhash = "0123";
  ResealPageApp(a, stale);
  EXPECT_EQ(Entry(r), old_text);
  EXPECT_EQ(store().Get(r.id)->loader, 0);
  ResealPageApp(a, r);
  EXPECT_NE(Entry(r), old_text);
}

TEST_F(ResealTest, AFailedRecordWriteLeavesTheOldEntryUnderItsName) {
  pageapps::Record r = OldApp();
  store().SetFaultHookForTesting([](base::WriteStep s) -> base::Status {
    if (s == base::WriteStep::kRename) return std::unexpected(base::Error("injected"));
    return {};
  });
  ResealPageApp(a, r);
  EXPECT_EQ(Entry(r), old_text);
  EXPECT_FALSE(fs::exists(pageapps::StagedEntryPath(r.launcher_path)));
  EXPECT_TRUE(Trashed().empty());
  EXPECT_EQ(store().Get(r.id)->loader, 0);
}

TEST_F(ResealTest, StartUpRebuildsOnceTheUpdateIsJudgedAndClearsLeftovers) {
  pageapps::Record r = OldApp();
  const std::string leftover = pageapps::StagedEntryPath(r.launcher_path);
  ASSERT_TRUE(base::WriteFile(leftover, old_text));
  // An update applied long ago is judged: the pass does not wait for it, and
  // its phase keeps the entry as it is.
  WriteUpdateState("applying", std::chrono::system_clock::now() - std::chrono::minutes(10));
  RepairPageAppLaunchers(a, base::Background());
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(Entry(r), old_text);

  // A fresh "applying" holds the pass until the core stops it.
  WriteUpdateState("applying", std::chrono::system_clock::now());
  base::Context ctx = base::WithCancel(base::Background());
  std::thread stopper([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ctx.Cancel();
  });
  RepairPageAppLaunchers(a, ctx);
  stopper.join();
  EXPECT_EQ(Entry(r), old_text);

  fs::remove(update::UpdatesDir(rt.config_dir) + "/state.json");
  RepairPageAppLaunchers(a, base::Background());
  EXPECT_NE(Entry(r), old_text);
  EXPECT_EQ(store().Get(r.id)->loader, pageapps::kDesktopLoader);
}

}  // namespace
}  // namespace fernwick::installed
