// Background services in the running core: the runtime the environment
// names, a keep-running service started at install and listed as running
// now, following its file (the same process while the service code stays,
// a new one when it changes), stopped and restarted from the shell, and the
// services that never start.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/apps/service_grants/store.h"
#include "lib/base/file_util.h"
#include "lib/json/writer.h"
#include "lib/base/strings.h"
#include "tests/services/services_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

#define SKIP_WITHOUT_SERVICES()                         \
  if (std::string why = Missing(); !why.empty()) GTEST_SKIP() << why

using ServiceRuntime = Services;
using ServiceLife = Services;

TEST_F(ServiceRuntime, WithoutARunnerNothingStartsAndTheLogSaysSo) {
  struct Case {
    std::string cmd;  // FERNWICK_SVC_CMD, "" for unset
    bool runs;
  } cases[] = {{"", false}, {"node", false}, {"", true}};
  SKIP_WITHOUT_SERVICES();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    f_.extra_env.erase("FERNWICK_SVC_CMD");
    if (c.runs) {
      f_.extra_env["FERNWICK_SVC_CMD"] =
          *base::LookPath("node") + "   " + std::string(FW_SOURCE_DIR) + "/core/apps/headless/svc.cjs  ignored";
    } else if (!c.cmd.empty()) {
      f_.extra_env["FERNWICK_SVC_CMD"] = c.cmd;
    }
    StartServices(false);
    const std::string id = InstallService(fmt::format("docs/notes{}.html", i), ServicePage(true));
    if (c.runs) {
      EXPECT_NE(WaitStarts(1), 0) << app_->Stderr();
      EXPECT_TRUE(WaitStatus(id, "running"));
    } else {
      EXPECT_TRUE(LogHas("Headless services: no service runner is installed")) << app_->Stderr();
      EXPECT_TRUE(Starts().empty());
      EXPECT_EQ(AppFacts(id)["serviceStatus"].StringOr(""), "stopped");
      // The shell's restart has nothing to run it with.
      EXPECT_EQ(Refused(Act("app.restartService", fmt::format(R"({{"id":"{}"}})", id)))["code"].StringOr(""),
                "app-failed");
      EXPECT_TRUE(LogHas("Could not restart service " + id + ": no service runner"));
    }
    TearDown();
    app_.reset();
  }
}

TEST_F(ServiceLife, AKeepRunningServiceStartsRunsNowAndFollowsItsCode) {
  SKIP_WITHOUT_SERVICES();
  StartServices();
  const std::string path = f_.home + "/docs/notes.html";
  const std::string id = InstallService("docs/notes.html", ServicePage(true, "1", "first"));
  const int first = WaitStarts(1);
  ASSERT_NE(first, 0) << app_->Stderr();
  ASSERT_TRUE(WaitStatus(id, "running"));
  json::Value app = AppFacts(id);
  EXPECT_EQ(app["serviceName"].StringOr(""), "notes");
  EXPECT_EQ(app["serviceSummary"].StringOr(""), "Keeps notes.");
  std::vector<json::Value> runs = ServiceRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["appId"].StringOr(""), id);
  EXPECT_EQ(runs[0]["appName"].StringOr(""), "Notes");

  // A save that leaves the service code as it was keeps the process.
  SaveThroughCore(path, ServicePage(true, "1", "second"));
  ASSERT_EQ(base::ReadFile(path).value_or(""), ServicePage(true, "1", "second"));
  sleep(1);
  EXPECT_EQ(Starts().size(), 1u) << app_->Stderr();
  EXPECT_FALSE(base::Contains(app_->Stderr(), "svcrun: notes stopped")) << app_->Stderr();
  EXPECT_EQ(::kill(first, 0), 0);

  // Changed service code stops the old process and starts the new code.
  SaveThroughCore(path, ServicePage(true, "2", "second"));
  EXPECT_TRUE(LogHas("svcrun: notes stopped (code_changed)")) << app_->Stderr();
  const int second = WaitStarts(2);
  ASSERT_NE(second, 0) << app_->Stderr();
  EXPECT_NE(second, first);
  EXPECT_TRUE(WaitStatus(id, "running"));
  EXPECT_TRUE(Eventually([&] { return ::kill(first, 0) != 0; }));

  // Stopped from the shell: stopped, and no longer running now.
  ASSERT_EQ(Act("app.stopService", fmt::format(R"({{"id":"{}"}})", id)).status, 200);
  EXPECT_TRUE(LogHas("svcrun: notes stopped (stopped)"));
  EXPECT_TRUE(WaitStatus(id, "stopped"));
  EXPECT_TRUE(Eventually([&] { return ServiceRuns().empty(); }));

  // Restarted: a service that keeps running starts again at once.
  ASSERT_EQ(Act("app.restartService", fmt::format(R"({{"id":"{}"}})", id)).status, 200);
  const int third = WaitStarts(3);
  ASSERT_NE(third, 0) << app_->Stderr();
  EXPECT_TRUE(WaitStatus(id, "running"));

  // Its running-now entry stops it too.
  runs = ServiceRuns();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(Act("app.stop", fmt::format(R"({{"id":"{}","run":"{}"}})", id, runs[0]["id"].StringOr(""))).status, 200);
  EXPECT_TRUE(WaitStatus(id, "stopped"));
  EXPECT_TRUE(Eventually([&] { return ServiceRuns().empty(); }));
  EXPECT_TRUE(Eventually([&] { return ::kill(third, 0) != 0; }));

  // Uninstalled: nothing of it runs.
  ASSERT_EQ(Act("app.restartService", fmt::format(R"({{"id":"{}"}})", id)).status, 200);
  const int fourth = WaitStarts(4);
  ASSERT_NE(fourth, 0);
  ASSERT_EQ(Act("app.uninstall", fmt::format(R"({{"id":"{}"}})", id)).status, 200);
  EXPECT_TRUE(LogHas("svcrun: notes stopped (uninstalled)")) << app_->Stderr();
  EXPECT_TRUE(Eventually([&] { return ::kill(fourth, 0) != 0; }));
}

TEST_F(ServiceLife, TurningAppsOffStopsServicesAndOnAgainStartsThoseThatKeepRunning) {
  SKIP_WITHOUT_SERVICES();
  StartServices();
  const std::string id = InstallService("docs/notes.html", ServicePage(true, "1", "first"));
  const int first = WaitStarts(1);
  ASSERT_NE(first, 0) << app_->Stderr();
  ASSERT_TRUE(WaitStatus(id, "running"));

  ASSERT_EQ(Act("prefs.set", R"({"key":"pageApps","value":false})").status, 200);
  EXPECT_TRUE(Eventually([&] { return ::kill(first, 0) != 0; })) << app_->Stderr();
  EXPECT_TRUE(WaitStatus(id, "stopped"));
  EXPECT_TRUE(Eventually([&] { return ServiceRuns().empty(); }));

  ASSERT_EQ(Act("prefs.set", R"({"key":"pageApps","value":true})").status, 200);
  const int second = WaitStarts(2);
  ASSERT_NE(second, 0) << app_->Stderr();
  EXPECT_NE(second, first);
  EXPECT_TRUE(WaitStatus(id, "running"));
}

TEST_F(ServiceLife, AServiceThatDoesNotKeepRunningStaysStoppedAfterARestart) {
  SKIP_WITHOUT_SERVICES();
  StartServices();
  const std::string id = InstallService("docs/notes.html", ServicePage(false));
  ASSERT_EQ(Act("app.restartService", fmt::format(R"({{"id":"{}"}})", id)).status, 200);
  sleep(1);
  EXPECT_TRUE(Starts().empty()) << app_->Stderr();
  EXPECT_EQ(AppFacts(id)["serviceStatus"].StringOr(""), "stopped");
  EXPECT_TRUE(ServiceRuns().empty());
}

TEST_F(ServiceLife, ServicesThatMayNotRunAreRefusedWithTheirReason) {
  SKIP_WITHOUT_SERVICES();
  StartServices();
  const std::string path = f_.home + "/docs/notes.html";
  const std::string id = InstallService("docs/notes.html", ServicePage(false));
  const std::string restart = fmt::format(R"({{"id":"{}"}})", id);

  // The declaration names another service now: the record stays as it was.
  SaveThroughCore(path, ServicePage(true, "1", "", "jottings"));
  EXPECT_EQ(Refused(Act("app.restartService", restart))["code"].StringOr(""), "app-failed");
  EXPECT_TRUE(LogHas("Could not restart service " + id +
                     ": The service's HTML file no longer declares this service."))
      << app_->Stderr();
  EXPECT_EQ(AppFacts(id)["serviceName"].StringOr(""), "notes");
  EXPECT_TRUE(Starts("jottings").empty());

  // An app that is not the person's own never starts, whatever its file says.
  TearDown();
  app_.reset();
  const std::string store_file = f_.config_dir + "/apps/installed-v2.json";
  std::string store = base::ReadFile(store_file).value_or("");
  ASSERT_TRUE(base::Contains(store, R"("owner": "yours")")) << store;
  store = base::ReplaceAll(store, R"("owner": "yours")", R"("owner": "elsewhere")");
  ASSERT_TRUE(base::WriteFile(store_file, store));
  Put("docs/notes.html", ServicePage(true));
  StartServices();
  EXPECT_EQ(Refused(Act("app.restartService", restart))["code"].StringOr(""), "app-failed");
  EXPECT_TRUE(LogHas("Could not restart service " + id +
                     ": Only HTML files you made or claimed can run as background services."));
  SaveThroughCore(path, ServicePage(true, "3"));
  sleep(1);
  EXPECT_TRUE(Starts().empty()) << app_->Stderr();
  EXPECT_EQ(Refused(Act("app.stopService", R"({"id":"0123456789abcdef"})"))["code"].StringOr(""), "app-failed");
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

using ServiceGrants = Services;

TEST_F(ServiceGrants, RemovingAStoredAnswerTakesItOutOfTheListAndLogsIt) {
  SKIP_WITHOUT_SERVICES();
  StartServices();
  const std::string id = InstallService("docs/notes.html", ServicePage(false));
  TearDown();
  app_.reset();
  svcgrants::Row row{.service_id = id, .service_name = "notes", .caller_origin = "app:0123456789abcdef",
                     .caller_label = "Board", .answer = "allow", .at = "2026-12-29T10:00:00Z"};
  ASSERT_TRUE(svcgrants::Store::Open(f_.config_dir)->Put(row));
  row.id = svcgrants::IDFor(row.service_id, row.caller_origin);
  StartServices();
  json::Value listed = Snapshot()["serviceGrants"];
  ASSERT_TRUE(listed.IsArray() && listed.array().size() == 1) << json::WriteScript(listed);
  EXPECT_EQ(listed.array()[0]["id"].StringOr(""), row.id);
  EXPECT_EQ(listed.array()[0]["callerOrigin"].StringOr(""), "app:0123456789abcdef");

  ASSERT_EQ(Act("serviceGrant.remove", fmt::format(R"({{"id":"{}"}})", row.id)).status, 200);
  EXPECT_TRUE(Eventually([&] {
    json::Value now = Snapshot()["serviceGrants"];
    return !now.IsArray() || now.array().empty();
  }));
  EXPECT_FALSE(base::Contains(base::ReadFile(f_.config_dir + "/services/grants.json").value_or(""), row.id));
  const std::string activity = base::ReadFile(f_.config_dir + "/apps/" + id + "/activity.jsonl").value_or("");
  EXPECT_TRUE(base::Contains(activity, R"("kind":"revoke")")) << activity;
  EXPECT_TRUE(base::Contains(activity, R"("power":"service:notes")")) << activity;
  EXPECT_TRUE(base::Contains(activity, R"("end":"app:0123456789abcdef")")) << activity;
  // An answer that is not stored is refused.
  EXPECT_EQ(Refused(Act("serviceGrant.remove", fmt::format(R"({{"id":"{}"}})", row.id)))["code"].StringOr(""),
            "app-failed");

  // Uninstalling a service forgets the answers about it.
  TearDown();
  app_.reset();
  ASSERT_TRUE(svcgrants::Store::Open(f_.config_dir)->Put(row));
  StartServices();
  ASSERT_EQ(Act("app.uninstall", fmt::format(R"({{"id":"{}"}})", id)).status, 200);
  EXPECT_TRUE(Eventually([&] {
    return !base::Contains(base::ReadFile(f_.config_dir + "/services/grants.json").value_or(""), row.id);
  }));
}

}  // namespace
}  // namespace fernwick::testing

#undef SKIP_WITHOUT_SERVICES
