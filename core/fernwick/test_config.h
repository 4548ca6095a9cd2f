// In-process tests of the command package: the settings record of a fresh
// configuration folder, loaded into a runtime as start-up does.
#pragma once

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/fernwick/app.h"

namespace fernwick::fernwick {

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

}  // namespace fernwick::fernwick
