// A core serving $H/notes as "notes" with the fake live-room service
// (tests/servicefake) attached: the base of the black-box tests that talk to
// the service's control interface. A test writes its folder's files in
// WriteFiles, which runs before the core starts.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/text_files.h"

namespace fernwick::testing {

// The served folder's id.
inline constexpr std::string_view kRoot = "a1a1a1a1a1a1a1a1";

class ServiceCoreTest : public ::testing::Test {
 protected:
  virtual void WriteFiles() {}

  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    port = FreePort();
    notes = f.home + "/notes";
    WriteFiles();
    f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
    f.extra_env["FERNWICK_SERVICE_CMD"] = "/usr/bin/node " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
    f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {},
  "workspaceFolders": [{{"id": "{}", "path": "{}"}}],
  "servedFolders": [{{"id": "{}", "name": "notes", "path": "{}", "serving": true}}]}})",
                              port, kRoot, notes, kRoot, notes));
    host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("service: service fake: attached"));
    data = f.config_dir + "/service";
    auto hostline = json::Read(ReadText(data + "/host.json"));
    ASSERT_TRUE(hostline);
    ctl = (*hostline)["url"].string();
    secret = (*hostline)["secret"].string();
    epoch = (*hostline)["epoch"].string();
    auto ready = json::Read(ReadText(data + "/ready.json"));
    ASSERT_TRUE(ready);
    fake = (*ready)["url"].string();
    fake_epoch = (*ready)["epoch"].string();
    fake_pid = static_cast<int>((*ready)["pid"].number().value());
    H = fmt::format("notes.fernwick.localhost:{}", port);
  }
  void TearDown() override {
    if (host) host->Stop(SIGTERM);
  }

  HostFolders f;
  int port = 0;
  // The folder, the fake's data folder, the control interface's address,
  // secret and epoch, the fake's address and epoch, the folder's host name.
  std::string notes, data, ctl, secret, epoch, fake, fake_epoch, H;
  int fake_pid = 0;
  std::unique_ptr<HostProcess> host;
};

}  // namespace fernwick::testing
