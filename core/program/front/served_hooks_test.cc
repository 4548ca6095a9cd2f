// The core's records follow what a served folder's structure operations
// did: recent documents, trust records and session links move with a
// document, a copy inherits its source's first sight.
#include "core/program/front/served_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/system/config/config.h"
#include "core/program/sites/tiers.h"
#include "core/program/front/test_app.h"
#include "core/program/app_state/test_config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/agents/session_links/store.h"
#include "core/trust/tiers/store.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"

namespace fernwick::host {
namespace {

class ServedHooks : public TestApp {
 protected:
  void SetUp() override {
    TestApp::SetUp();
    folder = std::filesystem::canonical(rt_.home + "/notes").string();
    auto served = rt_.cfg->AddServedFolder(folder, "", "notes");
    ASSERT_TRUE(served) << served.error().message();
    id = served->ID;
    rt_.core = std::make_shared<corestate::CoreState>(
        corestate::CoreState::Options{.version = "2.3.0", .os = "linux", .config_dir = rt_.config_dir});
    a_.tiers = std::make_shared<flows::Tiers>(flows::Tiers::Env{.config_dir = rt_.config_dir});
    ASSERT_NE(a_.tiers->Store(), nullptr);
    std::ofstream(folder + "/a.html") << "<p>a</p>";
  }
  bool Recent(const std::string& path) {
    auto paths = rt_.core->RecentPaths();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }
  sessionbind::Store Links() { return sessionbind::Store(rt_.config_dir + "/agent/bindings.json"); }

  std::string folder, id;
};

TEST_F(ServedHooks, AMovedDocumentTakesItsRecordsAlong) {
  const std::string a = folder + "/a.html", b = folder + "/b.html";
  rt_.core->NoteOpen(a, "served", true);
  ASSERT_TRUE(Recent(a));
  ASSERT_TRUE(a_.tiers->Store()->NoteSeen(a, true));
  sessionbind::Binding link;
  link.path = a;
  link.kind = "claude";
  link.session = "01234567-89ab-cdef-0123-456789abcdef";
  ASSERT_TRUE(Links().Put(link));

  std::filesystem::rename(a, b);  // as the operation did
  NoteServedStructure(a_, id, "a.html", "b.html", false);
  EXPECT_TRUE(Recent(b));
  EXPECT_FALSE(Recent(a));
  EXPECT_TRUE(a_.tiers->Store()->Seen(b).second);
  EXPECT_FALSE(a_.tiers->Store()->Seen(a).second);
  EXPECT_TRUE(Links().ForPath(b).second);
  EXPECT_FALSE(Links().ForPath(a).second);

  // A folder moves everything under it.
  std::filesystem::create_directories(folder + "/d");
  std::filesystem::rename(b, folder + "/d/b.html");
  NoteServedStructure(a_, id, "b.html", "d/b.html", false);
  std::filesystem::rename(folder + "/d", folder + "/e");
  NoteServedStructure(a_, id, "d", "e", true);
  EXPECT_TRUE(Recent(folder + "/e/b.html"));
  EXPECT_TRUE(a_.tiers->Store()->Seen(folder + "/e/b.html").second);
  EXPECT_TRUE(Links().ForPath(folder + "/e/b.html").second);
}

TEST_F(ServedHooks, ACopyInheritsItsSourcesFirstSight) {
  const std::string a = folder + "/a.html", c = folder + "/c.html";
  ASSERT_TRUE(a_.tiers->Store()->NoteSeen(a, true));
  std::filesystem::copy_file(a, c);
  NoteServedCopy(a_, id, "a.html", "c.html");
  auto [seen, found] = a_.tiers->Store()->Seen(c);
  EXPECT_TRUE(found);
  EXPECT_TRUE(seen.downloaded);
}

TEST_F(ServedHooks, AFolderTheSettingsDoNotHoldChangesNothing) {
  const std::string a = folder + "/a.html";
  rt_.core->NoteOpen(a, "served", true);
  ASSERT_TRUE(a_.tiers->Store()->NoteSeen(a, true));
  NoteServedStructure(a_, "no-such-folder", "a.html", "b.html", false);
  NoteServedCopy(a_, "no-such-folder", "a.html", "c.html");
  NoteServedRetire(a_, "no-such-folder", "a.html", false);
  EXPECT_TRUE(Recent(a));
  EXPECT_TRUE(a_.tiers->Store()->Seen(a).second);
  EXPECT_FALSE(a_.tiers->Store()->Seen(folder + "/c.html").second);
}

}  // namespace
}  // namespace fernwick::host
