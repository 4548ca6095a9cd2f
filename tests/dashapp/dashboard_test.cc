// The dashboard application against the running program, on its own tray
// (a private session bus whose panel is this test), in headless chromium
// from the address the program opened for --open-dashboard: what the
// person sees there, and what the program then keeps on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/serving/serving_fixture.h"
#include "tests/tray/private_tray.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Text(const json::Value& v, std::string_view key) {
  const json::Value* m = v.IsObject() ? v.object().Find(key) : nullptr;
  return m && m->IsString() ? m->string() : "";
}

bool Flag(const json::Value& v, std::string_view key) {
  const json::Value* m = v.IsObject() ? v.object().Find(key) : nullptr;
  return m && m->IsBool() && m->bool_value();
}

class DashboardInChromium : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    tray = PrivateTray::Start(f, &why);
    ASSERT_TRUE(tray) << why;
    // The unknown page's question is answered with its third button.
    zenity.Install(f);
    zenity.AnswerAll(1, "This File Is Mine");
    opens = RecordOpens(f);
    f.KeepTrustedFoldersUnserved();  // uploaded pages open on the trusted folder's own site
    port = FreePort();
    for (const char* dir : {"Notes", "Sites", "Desktop"}) fs::create_directories(f.home + "/" + dir);
    std::ofstream(f.home + "/Notes/notes.html") << "<!doctype html><p>notes</p>\n";
    std::ofstream(f.home + "/Notes/x.json") << "{}\n";
    claimed = f.home + "/Desktop/page.html";
    std::ofstream(claimed) << "<!doctype html><p>mine</p><script>fetch('../Notes/x.json')</script>\n";
    f.WriteConfig(fmt::format("{{\"startOnLogin\": false, \"port\": {}, \"trustedFolders\": [\"{}/Notes\", \"{}/Sites\"]}}",
                              port, f.home, f.home));
    host = HostProcess::Start(f, {"--open-dashboard=/"});
    ASSERT_TRUE(host->WaitForLine("Starting system tray...")) << "the host did not start its tray";
    // The dashboard's address first, then the page handed over by a
    // second launch.
    ASSERT_TRUE(WaitOpened(1));
    ASSERT_EQ(RunFernwick(f, {claimed}).code, 0);
    ASSERT_TRUE(WaitOpened(2));
  }
  void TearDown() override {
    if (!host) return;
    if (HasFailure()) {
      for (const std::string& line : host->Lines()) std::cerr << "host: " << line << "\n";
    }
    EXPECT_EQ(host->Stop(SIGTERM), 0);
  }
  bool WaitOpened(size_t n) {
    for (int i = 0; i < 400 && FileLines(opens).size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return FileLines(opens).size() >= n;
  }

  HostFolders f;
  std::unique_ptr<PrivateTray> tray;
  StandInZenity zenity;
  std::unique_ptr<HostProcess> host;
  std::string opens, claimed;
  int port = 0;
};

TEST_F(DashboardInChromium, APersonUsesTheDashboardOfTheRunningProgram) {
  base::ProcessOptions o;
  auto node = base::LookPath("node");
  ASSERT_TRUE(node) << "node is not installed (scripts/setup installs it)";
  o.argv = {*node, std::string(DASHAPP_TESTS_DIR) + "/drive_dashboard.mjs", opens, f.home, DASHAPP_CARRIED,
            DASHAPP_SHOTS};
  auto run = base::Run(o, "", std::chrono::seconds(300));
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_TRUE(run->status.ok()) << run->err << run->out;
  auto parsed = json::Read(run->out);
  ASSERT_TRUE(parsed) << run->out << run->err;
  const json::Value& seen = *parsed;
  EXPECT_EQ(Text(seen, "error"), "");

  // The opened address entered through a one-time ticket and landed on "/".
  EXPECT_TRUE(Text(seen, "entry").starts_with(fmt::format("http://fernwick.localhost:{}/enter?ticket=", port)))
      << Text(seen, "entry");
  EXPECT_EQ(Text(seen, "landed"), "/");

  // Uploads: the taken name got a free one, the HTML file opened its site.
  EXPECT_EQ(Slurp(f.home + "/Notes/list.txt"), "milk\n");
  EXPECT_EQ(Slurp(f.home + "/Notes/notes.html"), "<!doctype html><p>notes</p>\n");
  EXPECT_TRUE(Text(seen, "site").ends_with(fmt::format(".localhost:{}/Notes/notes-2.html", port))) << Text(seen, "site");

  // Saves from another tab showed up without a reload.
  EXPECT_EQ(Text(seen, "firstSave"), "ok");
  EXPECT_EQ(Text(seen, "secondSave"), "ok");
  EXPECT_TRUE(Flag(seen, "sameDocument"));
  if (const json::Value* ms = seen.IsObject() ? seen.object().Find("countAfterSaveMs") : nullptr) {
    if (ms->IsNumber()) std::cerr << "The version count rose " << ms->number().value() << " ms after the save\n";
  }

  // Restoring the oldest version put the uploaded page back; after a
  // further save the page's tag was stale and the file kept that save.
  EXPECT_TRUE(Flag(seen, "restoreChanged"));
  EXPECT_FALSE(Flag(seen, "restoredHasTyped"));
  const json::Value* further = seen.IsObject() ? seen.object().Find("furtherSave") : nullptr;
  EXPECT_TRUE(further && further->IsNumber() && further->number().value() == 200);
  EXPECT_EQ(Text(seen, "staleNote"), "This HTML file changed since you looked, so Fernwick didn't restore it.");
  EXPECT_TRUE(Flag(seen, "keptFurther"));
  EXPECT_NE(Slurp(f.home + "/Notes/notes-2.html").find("A further save.</main>"), std::string::npos);

  // The claim: asked natively, then in Needs you, which the program opened.
  const auto questions = zenity.Questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(std::find(questions[0].begin(), questions[0].end(), "--title=Allow page.html?"), questions[0].end());
  EXPECT_NE(std::find(questions[0].begin(), questions[0].end(), "--extra-button=This File Is Mine"), questions[0].end());
  EXPECT_TRUE(Text(seen, "raised").starts_with(fmt::format("http://fernwick.localhost:{}/enter?ticket=", port)));
  EXPECT_EQ(Text(seen, "needsLanded"), "/needs-you");
  const json::Value* buttons = seen.IsObject() ? seen.object().Find("claimButtons") : nullptr;
  ASSERT_TRUE(buttons && buttons->IsArray());
  ASSERT_EQ(buttons->array().size(), 2u);
  EXPECT_EQ(buttons->array()[0].string(), "Not Now");
  EXPECT_EQ(buttons->array()[1].string(), "This File Is Mine");
  EXPECT_EQ(Text(seen, "claimWords"), "To allow it, type R HRINYKUJCK: ");
  EXPECT_EQ(Text(seen, "wrongWords"), "Something was missing from that request. Try again.");
  EXPECT_TRUE(Flag(seen, "claimLeft"));
  EXPECT_TRUE(host->WaitForLine("Document claim-document: " + claimed));

  // Kanban went into ~/Sites as kanban.html and kept the typed card.
  EXPECT_TRUE(Text(seen, "kanban").ends_with("/Sites/kanban.html")) << Text(seen, "kanban");
  EXPECT_EQ(Text(seen, "kanbanFlush"), "ok");
  const std::string kanban = Slurp(f.home + "/Sites/kanban.html");
  EXPECT_NE(kanban.find(">Write the launch note<"), std::string::npos) << kanban;
  EXPECT_NE(kanban.find("class=\"card\" data-id=\"card-"), std::string::npos) << kanban;

  const json::Value* errors = seen.IsObject() ? seen.object().Find("errors") : nullptr;
  ASSERT_TRUE(errors && errors->IsArray());
  EXPECT_TRUE(errors->array().empty()) << run->out;
}

}  // namespace
}  // namespace fernwick::testing
