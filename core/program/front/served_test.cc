// Requests for a served name while the start mounts folders: a folder
// still mounting is waited for, then answered 503 with Retry-After: 1; a
// name no folder of the start has is answered with the recovery page at
// once; a folder mounted meanwhile is served.
#include "core/program/front/served.h"

#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "core/program/front/test_app.h"
#include "core/served/host/host.h"
#include "core/system/platform/single_instance.h"
#include "lib/http/server.h"
#include "core/served/mounts/mounts.h"
#include "lib/http/recorder.h"

namespace fernwick::host {
namespace {

namespace fs = std::filesystem;

class ServedWhileStarting : public TestApp {
 protected:
  void SetUp() override {
    TestApp::SetUp();
    servedhost::Options ho;
    ho.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
    host_ = std::move(*servedhost::Host::NewHost(std::move(ho)));
    for (const char* name : {"first", "second"}) {
      fs::create_directories(rt_.home + "/" + name);
      ASSERT_TRUE(rt_.cfg->AddTrustedFolder(rt_.home + "/" + name, ""));
    }
    servedmount::Options o;
    o.cfg = rt_.cfg.get();
    o.host = host_.get();
    o.lock_dir = root_ + "/locks";
    o.home = rt_.home;
    o.port = [] { return 4567; };
    o.start_workers = 1;  // "first" holds the only worker until told to go on
    o.mounted = [this](const config::ServedFolder& e, const std::string&) {
      if (e.Name != "first") return;
      reached_.set_value();
      go_now_.wait();
    };
    a_.mounts = std::make_shared<servedmount::Mounts>(std::move(o));
  }
  void TearDown() override {
    a_.mounts.reset();
    TestApp::TearDown();
  }
  http::ResponseRecorder Get(const std::string& name) {
    http::ResponseRecorder w;
    http::Request r = http::Request::Make("GET", "/");
    r.host = name + ".fernwick.localhost:4567";
    ServeServed(a_, w, r, name);
    return w;
  }

  std::unique_ptr<servedhost::Host> host_;
  std::promise<void> reached_, go_;
  std::shared_future<void> go_now_ = go_.get_future().share();
};

TEST_F(ServedWhileStarting, AFolderStillMountingIsAnswered503AndServedOnceMounted) {
  a_.mounts->StartAll(nullptr);
  reached_.get_future().wait();
  auto mounting = Get("second");
  EXPECT_EQ(mounting.status(), 503);
  EXPECT_EQ(mounting.sent_header().Get("Retry-After"), "1");
  EXPECT_EQ(mounting.body(), "This folder is still being opened. Try again in a moment.\n");
  EXPECT_EQ(Get("nothing").status(), 404);  // the recovery page, without a wait
  go_.set_value();
  EXPECT_EQ(Get("second").status(), 200);  // waited for until mounted
  EXPECT_EQ(Get("first").status(), 200);
}

}  // namespace
}  // namespace fernwick::host
