// A served-folder host with a service link and one folder "r1", and its
// control handler called in memory, for the control interface's tests. The
// link's peer is a service in the test (service below) that admits every
// write as sent and accepts every settle; what it was asked is kept.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/served/control/control.h"
#include "core/served/host/host.h"
#include "lib/base/file_util.h"
#include "lib/http/local_server_for_test.h"
#include "lib/http/reader.h"
#include "lib/http/recorder.h"
#include "lib/http/request.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::servedcontrol::testing {

inline const std::string kSecret(64, 'c');
inline const std::string kPeerEpoch = "1111222233334444";
inline const std::string kServiceSecret(64, 'd');

// The live-room service as the tests need it: admit proceeds with the
// incoming bytes, settle is accepted, a path given an answer in replies
// gets that one, anything else answers {}.
struct TestService {
  std::mutex mu;
  std::vector<std::string> paths;  // every request's path, in order
  std::map<std::string, std::string> replies;  // path -> JSON answer
  http::LocalServer server{[this](http::ResponseWriter& w, http::Request& r) {
    auto text = http::ReadAll(r.body());
    auto in = json::Read(text ? *text : std::string());
    json::Value out = json::Value::MakeObject();
    if (r.path() == "/v1/admit" && in) {
      out.Set("decision", "proceed");
      out.Set("logical", (*in)["incoming"]);
      out.Set("file", (*in)["incoming"]);
    } else if (r.path() == "/v1/settle") {
      out.Set("ok", true);
    }
    std::string body = json::Write(out, json::GoOptions()).value_or("{}");
    {
      std::lock_guard lk(mu);
      paths.push_back(r.path());
      if (auto it = replies.find(r.path()); it != replies.end()) body = it->second;
    }
    w.header().Set("Content-Type", "application/json");
    w.WriteHeader(200);
    (void)w.Write(body);
  }};
  std::vector<std::string> Paths() {
    std::lock_guard lk(mu);
    return paths;
  }
};

struct Answer {
  int status = 0;
  std::string body;
  std::string type;
};

class ControlTest : public ::testing::Test {
 protected:
  // Lets a test give the host hooks of its own.
  virtual void Configure(servedhost::Options&) {}

  void SetUp() override {
    servedhost::Options o;
    o.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
    o.Service = true;
    o.Consent.trust.home = dir.path();
    Configure(o);
    host = std::shared_ptr<servedhost::Host>(std::move(*servedhost::Host::NewHost(std::move(o))));
    ASSERT_TRUE(host->AddRoot({"r1", dir.path(), "notes.fernwick.localhost:1"}));
    ASSERT_TRUE(host->SetServicePeer(service.server.URL(""), kServiceSecret, kPeerEpoch));
    handler = NewControlHandler(kSecret, host);
  }

  Answer Do(const std::string& method, const std::string& target, std::string body = {},
            std::map<std::string, std::string> headers = {{"Authorization", "Bearer " + kSecret}}) {
    http::Request r = http::Request::Make(method, target, std::move(body));
    for (const auto& [k, v] : headers) r.header.Set(k, v);
    http::ResponseRecorder w;
    handler(w, r);
    return {w.status(), w.body(), w.sent_header().Get("Content-Type")};
  }
  Answer Post(const std::string& target, std::string body) { return Do("POST", target, std::move(body)); }

  void Reply(const std::string& path, std::string body) {
    std::lock_guard lk(service.mu);
    service.replies[path] = std::move(body);
  }
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir.Sub(rel)).parent_path());
    std::ofstream(dir.Sub(rel), std::ios::binary) << text;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(dir.Sub(rel), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  TestService service;
  base::ScopedTempDir dir;
  std::shared_ptr<servedhost::Host> host;
  http::Handler handler;
};

}  // namespace fernwick::servedcontrol::testing
