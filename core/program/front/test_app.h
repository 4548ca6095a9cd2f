// A test's own core: settings loaded under a fresh temporary folder, a core
// state, and an App pointing at them. Subclasses add what their effects need
// in SetUp after calling this one's.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/shell/state/core_state.h"
#include "core/program/app_state/test_config.h"

namespace fernwick::host {

class TestApp : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-app-XXXXXX";
    root_ = mkdtemp(tmpl);
    ASSERT_TRUE(hoststate::LoadTestRuntime(rt_, root_));
    rt_.core = std::make_shared<corestate::CoreState>(corestate::CoreState::Options{.version = "2.3.0", .os = "linux"});
    a_.rt = &rt_;
  }
  void TearDown() override {
    unsetenv("FERNWICK_CONFIG_BASE");
    unsetenv("FERNWICK_APP_DATA_DIR");
    std::filesystem::remove_all(root_);
  }

  std::string root_;
  hoststate::Runtime rt_;
  hoststate::App a_;
};

}  // namespace fernwick::host
