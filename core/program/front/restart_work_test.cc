// Whether sync has finished sending before a restart: only a core with no
// service program attached counts as quiet without an answer; a service
// that fails or stays silent counts as still sending.
#include "core/program/front/restart_work.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/program/front/test_app.h"
#include "core/served/host/host.h"
#include "core/system/platform/single_instance.h"
#include "lib/http/server.h"
#include "lib/http/local_server_for_test.h"
#include "lib/http/response.h"
#include "lib/json/reader.h"
#include "core/served/service_link/link.h"

namespace fernwick::host {
namespace {

using namespace std::chrono_literals;

class SyncQuiet : public TestApp {
 protected:
  void SetUp() override {
    TestApp::SetUp();
    servedhost::Options ho;
    ho.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
    ho.Service = true;
    a_.served_host = std::move(*servedhost::Host::NewHost(std::move(ho)));
    service_ = std::make_unique<http::LocalServer>([this](http::ResponseWriter& w, http::Request& r) {
      std::string mode;
      {
        std::lock_guard lk(mu_);
        mode = mode_;
        if (r.url.path == "/sync/v1/idle") asked_ = http::ReadAll(r.body()).value_or("");
      }
      if (mode == "silent") {
        std::this_thread::sleep_for(6s);
        return;
      }
      if (mode == "500") {
        w.WriteHeader(500);
        (void)w.Write("broken");
        return;
      }
      w.header().Set("Content-Type", "application/json");
      w.WriteHeader(200);
      (void)w.Write(mode == "idle" ? R"({"idle":true})" : R"({"idle":false})");
    });
  }
  void TearDown() override {
    a_.served_host.reset();
    service_.reset();
    TestApp::TearDown();
  }
  void Attach() {
    a_.served_host->Link()->SetPeer(
        {service_->URL(""), std::string(64, 'a'), std::string(16, 'b')});
  }
  void Answer(const std::string& mode) {
    std::lock_guard lk(mu_);
    mode_ = mode;
  }
  std::mutex mu_;
  std::string mode_, asked_;
  std::unique_ptr<http::LocalServer> service_;
};

TEST_F(SyncQuiet, OnlyAnAbsentServiceOrItsIdleAnswerCountsAsQuiet) {
  EXPECT_TRUE(SyncQuietForUpdate(a_, 200ms)) << "no service program attached";
  EXPECT_TRUE(asked_.empty());
  Attach();
  struct Case {
    std::string mode;
    bool quiet;
  } cases[] = {{"idle", true}, {"sending", false}, {"500", false}, {"silent", false}};
  for (const Case& c : cases) {
    Answer(c.mode);
    EXPECT_EQ(SyncQuietForUpdate(a_, 200ms), c.quiet) << c.mode;
  }
  auto body = json::Read(asked_);
  ASSERT_TRUE(body) << asked_;
  EXPECT_EQ(*(*body)["timeoutMs"].AsInt(), 200);
  EXPECT_TRUE((*body)["forUpdate"].bool_value());
}

TEST_F(SyncQuiet, ReplacedOperationAnswersInsteadOfTheService) {
  Attach();
  Answer("500");
  rt_.sync_quiet = [](std::chrono::milliseconds limit) { return limit == 30000ms; };
  EXPECT_TRUE(SyncQuietForUpdate(a_, 30s));
  EXPECT_FALSE(SyncQuietForUpdate(a_, 5s));
}

}  // namespace
}  // namespace fernwick::host
