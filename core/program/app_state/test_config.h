// In-process tests of the running host: the settings record of a fresh
// configuration folder, loaded into a runtime as start-up does, and the
// rest of a runtime for tests of served pages.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "core/system/config/config.h"
#include "core/program/app_state/app.h"
#include "core/system/log/logger.h"
#include "core/history/versions/store.h"

namespace fernwick::hoststate {

// Points FERNWICK_CONFIG_BASE at base, makes the folder and loads its
// settings into rt (rt.cfg and rt.config_dir); folder identities read as "".
inline ::testing::AssertionResult LoadTestConfig(Runtime& rt, const std::string& base) {
  setenv("FERNWICK_CONFIG_BASE", base.c_str(), 1);
  if (auto made = config::EnsureDir(); !made) return ::testing::AssertionFailure() << made.error().message();
  auto loaded = config::Load([](const std::string&) { return std::string(); });
  if (!loaded) return ::testing::AssertionFailure() << loaded.error().message();
  rt.cfg = std::move(loaded->config);
  rt.config_dir = base + "/fernwick";
  return ::testing::AssertionSuccess();
}

// A runtime over root as a served page's tests need it: home (root/home,
// with its notes folder), app data (root/data), the settings of root/cfg,
// the version store, log lines in root/fernwick.log (the process's
// standard-error writer stays unstarted for tests that fork) and no folder
// under a guard. Gives home.
inline ::testing::AssertionResult LoadTestRuntime(Runtime& rt, const std::string& root) {
  rt.home = root + "/home";
  std::error_code ec;
  std::filesystem::create_directories(rt.home + "/notes", ec);
  if (ec) return ::testing::AssertionFailure() << ec.message();
  setenv("FERNWICK_APP_DATA_DIR", (root + "/data").c_str(), 1);
  if (auto loaded = LoadTestConfig(rt, root + "/cfg"); !loaded) return loaded;
  rt.versions = std::make_unique<versions::Store>(rt.config_dir + "/versions");
  auto logger = logging::Logger::New(root + "/fernwick.log");
  if (!logger) return ::testing::AssertionFailure() << logger.error().message();
  rt.logger = std::move(*logger);
  rt.guard = [](const std::string&) { return false; };
  return ::testing::AssertionSuccess();
}

}  // namespace fernwick::hoststate
