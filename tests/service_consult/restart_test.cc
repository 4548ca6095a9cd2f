// The live-room service that stops five times in two minutes is given up
// on: the shell says so, saves go straight to disk without asking it, and
// "service.restart" brings it back, consulted again.
#include <signal.h>

#include <algorithm>
#include <thread>

#include "tests/host/dashboard_client.h"
#include "tests/service_consult/consult_fixture.h"

namespace fernwick::testing {
namespace {

class RestartTest : public ConsultTest {
 protected:
  void WriteFiles() override {
    ConsultTest::WriteFiles();
    WriteText(notes + "/b.html", kPageA);
  }
};

// The shell snapshot's host.service and whether the snapshot lists the
// service's waiting item.
struct ServiceView {
  std::string state;
  bool item = false;
};

ServiceView ViewOf(DashboardClient& dash) {
  RawAnswer snap = dash.Api("GET", "/api/app/snapshot");
  auto v = json::Read(snap.body);
  if (!v) return {};
  ServiceView out{std::string((*v)["host"]["service"].StringOr("")), false};
  if (const json::Value* w = v->Find("waiting"); w && w->kind() == json::Kind::kArray) {
    for (const json::Value& item : w->array()) {
      if (item["id"].StringOr("") == "w-service" &&
          snap.body.find("Fernwick's live features stopped") != std::string::npos) {
        out.item = true;
      }
    }
  }
  return out;
}

bool WaitState(DashboardClient& dash, const std::string& want) {
  for (int i = 0; i < 1500; ++i) {
    if (ViewOf(dash).state == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(RestartTest, FiveExitsDetachConsultationUntilRestarted) {
  DashboardClient dash(port);
  ASSERT_TRUE(dash.Admit());
  ASSERT_TRUE(WaitState(dash, "running"));
  EXPECT_FALSE(ViewOf(dash).item);
  // The running program is killed; the next four starts exit at once.
  WriteText(data + "/script.json", R"({"starts":[{},{"exit":1},{"exit":1},{"exit":1},{"exit":1}]})");
  ASSERT_EQ(::kill(fake_pid, SIGKILL), 0);
  ASSERT_TRUE(host->WaitForLine(
      "the live-room service stopped five times in two minutes; documents save directly until it is restarted",
      std::chrono::seconds(30)));
  ASSERT_TRUE(WaitState(dash, "failed"));
  EXPECT_TRUE(ViewOf(dash).item);

  const size_t admits = Lines("/v1/admit").size();
  RawAnswer direct = Save("a.html", "<!doctype html><html><body><p>direct</p></body></html>");
  EXPECT_EQ(direct.status, 200) << direct.body;
  EXPECT_EQ(Lines("/v1/admit").size(), admits);  // not asked
  EXPECT_NE(ReadText(notes + "/a.html").find("direct"), std::string::npos);

  RawAnswer asked = dash.Act("service.restart", "{}");
  EXPECT_EQ(asked.status, 200) << asked.body;
  ASSERT_TRUE(WaitState(dash, "running"));
  EXPECT_FALSE(ViewOf(dash).item);
  for (int i = 0; i < 1500; ++i) {
    auto lines = host->Lines();
    if (std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
          return l.find("service: service fake: attached") != std::string::npos;
        }) >= 2) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // a.html stays unconfirmed until the program reports it reconciled; a
  // document not written meanwhile is consulted at once.
  RawAnswer consulted = Save("b.html", "<!doctype html><html><body><p>consulted</p></body></html>");
  EXPECT_EQ(consulted.status, 200) << consulted.body;
  EXPECT_GT(Lines("/v1/admit").size(), admits);
}

}  // namespace
}  // namespace fernwick::testing
