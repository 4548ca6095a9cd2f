// Test support: a temporary configuration base with a fixed clock and a
// predictable random source, and helpers to write fixtures and load them.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "lib/base/clock.h"
#include "lib/base/file_util.h"
#include "core/system/config/config.h"

namespace fernwick::config::testing {

class TempConfig {
 public:
  TempConfig() = default;

  // The base folder (the configuration folder is its "fernwick").
  const std::string& Base() const { return dir_.path(); }
  std::string ConfigDir() const { return dir_.path() + "/fernwick"; }
  std::string File() const { return ConfigDir() + "/config.json"; }
  // A path under the base folder.
  std::string Sub(std::string_view name) const { return dir_.Sub(name); }

  // Writes config.json (creating the folder).
  void Write(std::string_view text) const {
    ASSERT_TRUE(base::MkdirAll(ConfigDir(), 0755));
    ASSERT_TRUE(base::WriteFile(File(), text));
  }
  // The bytes of config.json ("<missing>" when absent).
  std::string Read() const {
    auto b = base::ReadFile(File());
    return b ? *b : "<missing>";
  }
  // A folder under the base, created.
  std::string MakeDir(std::string_view name) const {
    std::string p = Sub(name);
    EXPECT_TRUE(base::MkdirAll(p, 0755));
    return p;
  }

  // Options with the fixed clock and a counting random source.
  LoadOptions Options() {
    LoadOptions o;
    o.clock = &clock;
    o.random = [this](size_t n) -> base::Result<std::string> {
      if (random_fails) return base::Fail("random source is dry");
      std::string out(n, '\0');
      for (auto& c : out) c = static_cast<char>(gen_() & 0xff);
      return out;
    };
    o.write_fault = [this](base::WriteStep step) -> base::Status {
      if (fail_step && *fail_step == step) return base::Fail("injected failure");
      return base::Ok();
    };
    return o;
  }

  // Loads from the base folder; fails the test on an error.
  Loaded Load(IdentityFunc identity = {}) {
    auto l = LoadFrom(Base(), std::move(identity), Options());
    EXPECT_TRUE(l.has_value()) << (l ? "" : l.error().message());
    return l ? std::move(*l) : Loaded{};
  }

  base::FakeClock clock;
  bool random_fails = false;
  std::optional<base::WriteStep> fail_step;

 private:
  base::ScopedTempDir dir_{"fw-config-"};
  std::mt19937_64 gen_{12345};  // fixed seed: predictable draws
};

// An identity function: "id:" + path for existing folders, "" otherwise.
inline std::string FakeIdentity(const std::string& path) {
  return base::IsDir(path) ? "id:" + path : "";
}

}  // namespace fernwick::config::testing
