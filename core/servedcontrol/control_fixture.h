// A served-folder host with a service link and one folder "r1", and its
// control handler called in memory, for the control interface's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "core/servedcontrol/control.h"
#include "core/servedhost/host.h"
#include "lib/base/file_util.h"
#include "lib/http/recorder.h"
#include "lib/http/request.h"

namespace fernwick::servedcontrol::testing {

inline const std::string kSecret(64, 'c');
inline const std::string kPeerEpoch = "1111222233334444";

struct Answer {
  int status = 0;
  std::string body;
  std::string type;
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    servedhost::Options o;
    o.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
    o.Service = true;
    o.Consent.trust.home = dir.path();
    host = std::shared_ptr<servedhost::Host>(std::move(*servedhost::Host::NewHost(std::move(o))));
    ASSERT_TRUE(host->AddRoot({"r1", dir.path(), "notes.fernwick.localhost:1"}));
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

  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir.Sub(rel)).parent_path());
    std::ofstream(dir.Sub(rel), std::ios::binary) << text;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(dir.Sub(rel), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  base::ScopedTempDir dir;
  std::shared_ptr<servedhost::Host> host;
  http::Handler handler;
};

}  // namespace fernwick::servedcontrol::testing
