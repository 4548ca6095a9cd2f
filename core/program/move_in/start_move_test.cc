// Moving Corvanta Local's folders into a test's own core with its served
// folders: a folder that was only served (its marker set aside, trusted and
// served, the receipt written), a missing folder, a synced folder whose
// bookkeeping is carried and proved, and a session whose bookkeeping path
// leaves sync-meta.
#include "core/program/move_in/start_move.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/history/versions/store.h"
#include "core/program/front/test_app.h"
#include "core/program/front/legacy_ports.h"
#include "core/program/move_in/hold_ports.h"
#include "core/program/move_in/move_facts.h"
#include "core/program/sync/state.h"
#include "core/program/sync/switches.h"
#include "core/served/host/host.h"
#include "core/served/mounts/mounts.h"
#include "core/sync/localimport/bookkeeping.h"
#include "core/sync/localimport/receipt.h"
#include "core/system/config/config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "lib/base/file_util.h"
#include "lib/http/server.h"

namespace fernwick::hostmove {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConnected = R"({"v":1,"deviceId":"d",
  "account":{"actorId":42,"username":"alice","keySuffix":"aaaa","connectedAt":"2024-05-01T10:00:00Z"},
  "accounts":[{"accountId":42,"kind":"user","username":"alice","role":"owner","folderId":"a1a1a1a1a1a1a1a1",
               "sync":{"enabled":true,"reason":null}}],
  "syncSessions":[]})";

class MoveIn : public host::TestApp {
 protected:
  void SetUp() override {
    TestApp::SetUp();
    ud_ = root_ + "/local";
    fs::create_directories(ud_);
    setenv("FERNWICK_LOCAL_USERDATA", ud_.c_str(), 1);
    setenv("FERNWICK_SECRET_STORE", "file", 1);
    rt_.folder_lock_dir = root_ + "/locks";
    servedhost::Options ho;
    ho.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
    host_ = std::move(*servedhost::Host::NewHost(std::move(ho)));
    servedmount::Options o;
    o.cfg = rt_.cfg.get();
    o.host = host_.get();
    o.lock_dir = rt_.folder_lock_dir;
    o.home = rt_.home;
    o.port = [] { return 4567; };
    o.product_host = "fernwick.localhost";
    o.own_sync_roots = [this] { return hostsync::OwnSyncRoots(a_); };
    a_.mounts = std::make_shared<servedmount::Mounts>(std::move(o));
  }
  void TearDown() override {
    a_.tasks.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    host::CloseParked(a_);  // the old ports the moves held
    a_.mounts.reset();
    unsetenv("FERNWICK_LOCAL_USERDATA");
    unsetenv("FERNWICK_SECRET_STORE");
    TestApp::TearDown();
  }
  void Write(const std::string& path, std::string_view text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }
  std::string Read(const std::string& path) { return base::ReadFile(path).value_or("<none>"); }
  std::string ud_;
  std::unique_ptr<servedhost::Host> host_;
};

TEST_F(MoveIn, AServedFolderMovesAndAMissingOneStays) {
  const std::string notes = rt_.home + "/Notes";
  Write(notes + "/index.html", "<p>hi</p>");
  Write(notes + "/.corvanta/sync-root.json", R"({"rootId":"r1"})");
  Write(ud_ + "/settings.json", fmt::format(R"({{"settingsVersion":2,
    "roots":[{{"id":"r1","path":"{0}","port":4001}},{{"id":"r2","path":"{1}/Gone","port":4002}}],
    "helperPrograms":[{{"id":"p1","name":"tool","path":"/usr/bin/tool","addedAt":5}},
                      {{"id":"p2","name":"folder-watch","path":"/usr/bin/fw"}}],
    "helperDecisions":[{{"document":"{0}/index.html","name":"tool","program":"/usr/bin/tool","allowed":true,"decidedAt":7}},
                       {{"document":"{0}/b.html","name":"tool","program":"/usr/bin/tool","allowed":false}},
                       {{"document":"{1}/Elsewhere/c.html","name":"tool","program":"/usr/bin/tool","allowed":true}}]}})",
                                            notes, rt_.home));
  auto m = MoveFacts(a_);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->folders.size(), 2u);
  EXPECT_EQ(m->folders[0].address, "http://notes.fernwick.localhost:4567");
  EXPECT_FALSE(m->needs_key);

  EXPECT_EQ(StartMove(a_, {}), std::nullopt);
  auto r = localimport::LoadReceipt(ReceiptPath(a_), "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, ud_);
  ASSERT_EQ(r->roots.size(), 2u);
  const localimport::ReceiptRoot& done = r->roots[0];
  EXPECT_EQ(done.state, "done");
  EXPECT_EQ(done.local_port, 4001);
  EXPECT_EQ(done.folder_id.size(), 16u);
  EXPECT_EQ(done.session_id, "");
  EXPECT_EQ(r->roots[1].state, "skipped");
  EXPECT_EQ(r->roots[1].skip, "folder-missing");
  EXPECT_FALSE(fs::exists(notes + "/.corvanta/sync-root.json"));
  EXPECT_TRUE(fs::exists(notes + "/.corvanta/sync-root.json.from-corvanta-local"));
  auto served = rt_.cfg->ServedFolderForPath(notes);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->ID, done.folder_id);
  EXPECT_TRUE(a_.mounts->Mounted(served->Name));
  // Programs but the built-in ones, and only the allow inside the moved folder.
  const auto programs = rt_.cfg->HelperProgramList();
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].Name, "tool");
  EXPECT_EQ(programs[0].AddedAt, 5'000'000);
  const auto decisions = rt_.cfg->HelperDecisionList();
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0].Document, notes + "/index.html");
  EXPECT_TRUE(decisions[0].Allowed);
  EXPECT_EQ(decisions[0].DecidedAt, 7'000'000);

  m = MoveFacts(a_);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->state, "offered");  // r2 is left, with why
  ASSERT_EQ(m->folders.size(), 1u);
  EXPECT_EQ(m->folders[0].skip, "folder-missing");

  // The old port's answers: eligible page navigations go to the folder's
  // address here with their path and query; anything else gets no target.
  auto nav = [](std::string_view target, std::string_view site = "none") {
    http::Request q = http::Request::Make("GET", target);
    q.header.Set("Sec-Fetch-Site", std::string(site));
    q.header.Set("Sec-Fetch-Mode", "navigate");
    q.header.Set("Sec-Fetch-Dest", "document");
    return q;
  };
  const std::string base = "http://" + served->Name + ".fernwick.localhost:4567";
  struct Case {
    http::Request req;
    std::optional<std::string> to;
  };
  http::Request fetch = nav("/notes/index.html");
  fetch.header.Set("Sec-Fetch-Mode", "cors");
  for (const Case& c : {Case{nav("/notes/index.html?x=1"), base + "/notes/index.html?x=1"},
                        Case{nav("/"), base + "/"}, Case{nav("/notes/"), base + "/notes/"},
                        Case{nav("/A.HTML"), base + "/A.HTML"}, Case{nav("/a%20b.html"), base + "/a%20b.html"},
                        Case{nav("/app.js"), std::nullopt}, Case{nav("/_/save"), std::nullopt},
                        Case{nav("/a/../b.html"), std::nullopt}, Case{nav("/x.html", "cross-site"), std::nullopt},
                        Case{fetch, std::nullopt}}) {
    EXPECT_EQ(LocalPortTarget(a_, done.folder_id, c.req), c.to) << c.req.url.path;
  }
  EXPECT_EQ(LocalPortTarget(a_, "ffffffffffffffff", nav("/x.html")), std::nullopt);
  rt_.port = 4567;
  EXPECT_FALSE(HoldLocalPort(a_, done.folder_id, 0));
  EXPECT_FALSE(HoldLocalPort(a_, done.folder_id, 4567));  // the core's own port

  // Only the missing folder is left: nothing moves.
  auto refused = StartMove(a_, {});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "nothing-moved");
  // A done folder is never tried again: naming it alone succeeds.
  EXPECT_EQ(StartMove(a_, {"r1"}), std::nullopt);
}

TEST_F(MoveIn, ASyncedFolderCarriesItsProvedBookkeeping) {
  const std::string notes = rt_.home + "/Notes";
  Write(notes + "/index.html", "<p>hi</p>");
  Write(notes + "/.corvanta/sync-root.json", R"({"rootId":"r1","keep":true})");
  const std::string src = ud_ + "/sync-meta/v2/s1";
  Write(src + "/identity.json", R"({"rootId":"r1"})");
  for (int i = 0; i < 300; i++) Write(fmt::format("{}/blobs/{:03}", src, i), fmt::format("blob {}", i));
  const std::string victim = root_ + "/x";
  Write(victim + "/keep", "mine");
  // Hostile leftovers of the older app: a link in the bookkeeping to a file
  // outside, and an allow for a document outside the folder named through it.
  fs::create_symlink(victim + "/keep", src + "/blobs/out");
  Write(rt_.home + "/secret/x.html", "<p>secret</p>");
  Write(ud_ + "/settings.json", fmt::format(R"({{"settingsVersion":2,
    "roots":[{{"id":"r1","path":"{0}","port":4001}},{{"id":"r2","path":"{1}/Other","port":4002}}],
    "syncSessions":[{{"id":"s1","rootId":"r1","accountId":0,"kind":"personal"}},
                    {{"id":"s2","rootId":"r2","accountId":42,"legacyMetaDir":"../../x"}}],
    "helperDecisions":[{{"document":"{0}/../secret/x.html","name":"tool","program":"/usr/bin/tool","allowed":true}},
                       {{"document":"{0}/index.html","name":"tool","program":"/usr/bin/tool","allowed":true}}]}})",
                                            notes, rt_.home));
  fs::create_directories(rt_.home + "/Other");

  // Not connected: both stay.
  auto refused = StartMove(a_, {});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "nothing-moved");
  EXPECT_EQ(localimport::LoadReceipt(ReceiptPath(a_), "")->Root("r1")->skip, "not-connected");

  // The account row of a personal session with accountId 0 is the first personal one; none is.
  Write(rt_.config_dir + "/sync.json", kConnected);
  {
    hostsync::State& s = hostsync::Of(a_);
    std::lock_guard lk(s.mu);
    s.record.reset();
  }
  refused = StartMove(a_, {"r1"});
  ASSERT_TRUE(refused);
  EXPECT_EQ(localimport::LoadReceipt(ReceiptPath(a_), "")->Root("r1")->skip, "account-gone");

  std::string personal(kConnected);
  personal.replace(personal.find(R"("kind":"user")"), 13, R"("kind":"personal")");
  Write(rt_.config_dir + "/sync.json", personal);
  {
    hostsync::State& s = hostsync::Of(a_);
    std::lock_guard lk(s.mu);
    s.record.reset();
  }
  // The session whose bookkeeping path leaves sync-meta: failed, nothing removed.
  refused = StartMove(a_, {"r2"});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "nothing-moved");
  EXPECT_EQ(localimport::LoadReceipt(ReceiptPath(a_), "")->Root("r2")->skip, "failed");
  EXPECT_EQ(Read(victim + "/keep"), "mine");

  EXPECT_EQ(StartMove(a_, {"r1"}), std::nullopt);
  auto r = localimport::LoadReceipt(ReceiptPath(a_), "");
  ASSERT_TRUE(r);
  const localimport::ReceiptRoot* one = r->Root("r1");
  EXPECT_EQ(one->state, "done");
  EXPECT_EQ(one->folder_id, "a1a1a1a1a1a1a1a1");
  EXPECT_EQ(one->session_id, "s1");
  const std::string target = rt_.config_dir + "/service/sync-meta/v2/s1";
  EXPECT_TRUE(*localimport::SameBookkeeping(src, target));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/blobs/out")));
  const auto decisions = rt_.cfg->HelperDecisionList();
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0].Document, notes + "/index.html");
  const std::string log = Read(root_ + "/fernwick.log");
  EXPECT_NE(log.find("Left 1 links out of the bookkeeping of session s1"), std::string::npos) << log;
  EXPECT_NE(log.find("Left out 1 document permissions from Corvanta Local"), std::string::npos) << log;
  EXPECT_NE(Read(target + "/identity.json").find(R"("rootId": "a1a1a1a1a1a1a1a1")"), std::string::npos);
  EXPECT_EQ(Read(src + "/identity.json"), R"({"rootId":"r1"})");
  const std::string marker = Read(notes + "/.corvanta/sync-root.json");
  EXPECT_NE(marker.find(R"("rootId": "a1a1a1a1a1a1a1a1")"), std::string::npos) << marker;
  EXPECT_NE(marker.find(R"("keep": true)"), std::string::npos) << marker;
  const std::string record = Read(rt_.config_dir + "/sync.json");
  EXPECT_NE(record.find(R"("id": "s1")"), std::string::npos) << record;
  EXPECT_EQ(rt_.cfg->ServedFolderForPath(notes)->ID, "a1a1a1a1a1a1a1a1");
  {
    hostsync::State& s = hostsync::Of(a_);
    std::lock_guard lk(s.mu);
    EXPECT_TRUE(s.binding.empty());
  }

  // The receipt's r2 entry is not touched by a move of r1 alone.
  EXPECT_EQ(r->Root("r2")->skip, "failed");
}

}  // namespace
}  // namespace fernwick::hostmove
