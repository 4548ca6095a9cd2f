#include "app/delegate/candidate_home.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/base/file_util.h"

namespace fernwick::app::delegate {
namespace {

namespace fs = std::filesystem;

// Sets variables for one test and puts the old values back.
class Env {
 public:
  void Set(const char* name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Env() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CandidateHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Set("FERNWICK_CANDIDATE_HOME", std::nullopt);
    env.Set("FERNWICK_CANDIDATE_REAL_HOME", std::nullopt);
    env.Set("FERNWICK_CONFIG_BASE", std::nullopt);
    env.Set("HOME", dir.Sub("person"));
    env.Set("XDG_CACHE_HOME", dir.Sub("cache"));
  }
  base::ScopedTempDir dir;
  Env env;
};

// Without a home named (or with a relative one), every launch gets a new
// folder in the cache; a named one is made and reused.
TEST_F(CandidateHomeTest, ResolvesANewDefaultHomeOrTheNamedOne) {
  for (std::optional<std::string> named : {std::optional<std::string>(), std::optional<std::string>("rel/home")}) {
    env.Set("FERNWICK_CANDIDATE_HOME", named);
    auto a = CandidateHome::resolve(), b = CandidateHome::resolve();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    for (const auto& h : {*a, *b}) {
      EXPECT_TRUE(RE2::FullMatch(h, RE2::QuoteMeta(dir.Sub("cache") + "/com.fernwick.FernwickCandidate/fw-") + "[0-9a-f]{8}"))
          << h;
      EXPECT_TRUE(fs::is_directory(h));
    }
    EXPECT_FALSE(CandidateHome::isolatesUserHome());
  }
  fs::create_directories(dir.Sub("real"));
  fs::create_symlink(dir.Sub("real"), dir.Sub("link"));
  env.Set("FERNWICK_CANDIDATE_HOME", dir.Sub("link/h"));
  auto named = CandidateHome::resolve();
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, dir.Sub("real/h"));
  EXPECT_EQ(CandidateHome::resolve(), named);
  EXPECT_TRUE(CandidateHome::isolatesUserHome());
  env.Set("FERNWICK_CANDIDATE_REAL_HOME", "1");
  EXPECT_FALSE(CandidateHome::isolatesUserHome());
}

TEST_F(CandidateHomeTest, ReadsTheProfileOrSaysWhatIsWrong) {
  using Args = std::vector<std::string>;
  auto none = CandidateHome::profile({"app"});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  auto first = CandidateHome::profile({"app", "--no-welcome", "--profile", "fiveDocuments", "--profile", "bob"});
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, model::Persona::fiveDocuments);
  const std::vector<std::pair<Args, std::string>> refused = {
      {{"app", "--profile"}, "--profile needs a persona name"},
      {{"app", "--profile", "bob"}, "--profile bob is not a persona"},
      {{"app", "--profile", "syncedWithTeams"}, "--profile syncedWithTeams is sample only until milestone 4"},
      {{"app", "--profile", "localUser"}, "--profile localUser is sample only until milestone 5"},
  };
  for (const auto& [args, text] : refused) {
    auto p = CandidateHome::profile(args);
    ASSERT_FALSE(p) << text;
    EXPECT_EQ(p.error().description, text);
  }
}

// The settings record is written once, exactly, with a port free on
// loopback; a home is fresh only when this call wrote it without a profile;
// the record's flush looks where it was written.
TEST_F(CandidateHomeTest, PreparesTheSettingsRecordOnce) {
  const std::string home = dir.Sub("h"), record = home + "/c/fernwick/config.json";
  auto fresh = CandidateHome::prepare(home, false);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(*fresh);
  const std::string text = Read(record);
  int port = 0;
  ASSERT_TRUE(RE2::FullMatch(text, R"(\{"startOnLogin": true, "port": ([0-9]+), "updates": "off"\}\n)", &port)) << text;
  EXPECT_GT(port, 0);
  EXPECT_EQ(CandidateHome::prepare(home, false), CandidateResult<bool>(false));
  EXPECT_EQ(Read(record), text);
  // The flush finds the record where it was written, and only there.
  EXPECT_TRUE(CandidateHome::flushSettings(home));
  EXPECT_FALSE(CandidateHome::flushSettings(dir.Sub("none")));

  const std::string profiled = dir.Sub("p");
  EXPECT_EQ(CandidateHome::prepare(profiled, true), CandidateResult<bool>(false));
  EXPECT_TRUE(Read(profiled + "/c/fernwick/config.json").starts_with(R"({"startOnLogin": false, "port": )"));

  // Another configuration base takes the record.
  env.Set("FERNWICK_CONFIG_BASE", dir.Sub("base"));
  EXPECT_EQ(CandidateHome::prepare(dir.Sub("q"), false), CandidateResult<bool>(true));
  EXPECT_TRUE(fs::exists(dir.Sub("base/fernwick/config.json")));
  EXPECT_TRUE(CandidateHome::flushSettings(dir.Sub("q")));
  EXPECT_FALSE(fs::exists(dir.Sub("q/c")));
}

// A profile needs a home with nothing but its prepared settings: the first
// other path in sorted depth-first order is named; settings that trust
// folders are refused in any home.
TEST_F(CandidateHomeTest, RequiresAFreshHomeForAProfile) {
  const std::string home = dir.Sub("h");
  env.Set("FERNWICK_CANDIDATE_HOME", home);
  ASSERT_TRUE(CandidateHome::prepare(home, true));
  EXPECT_TRUE(CandidateHome::requireFresh(home));

  fs::create_directories(home + "/b/z");
  std::ofstream(home + "/b/a.txt") << "x";
  std::ofstream(home + "/c/fernwick/y") << "x";
  EXPECT_EQ(CandidateHome::relativePaths(home),
            (std::vector<std::string>{"b", "b/a.txt", "b/z", "c", "c/fernwick", "c/fernwick/config.json", "c/fernwick/y"}));
  auto r = CandidateHome::requireFresh(home);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().description, home + " already holds b, so a profile has nothing fresh to seed");

  // A default home is new and not listed, but its settings are still read.
  env.Set("FERNWICK_CANDIDATE_HOME", std::nullopt);
  EXPECT_TRUE(CandidateHome::requireFresh(home));
  std::ofstream(home + "/c/fernwick/config.json") << R"({"port": 1, "trustedFolders": [{"path": "/a"}, {"path": "/b"}]})";
  r = CandidateHome::requireFresh(home);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().description, home + " already trusts 2 folder(s)");
}

// An isolated core keeps everything below the home; one with the person's
// home keeps only its data folder there.
TEST_F(CandidateHomeTest, GivesTheCoreItsEnvironment) {
  const std::string home = dir.Sub("h");
  env.Set("FERNWICK_CANDIDATE_HOME", home);
  EXPECT_EQ(CandidateHome::environment(home, true), (std::map<std::string, std::string>{
                                                        {"FERNWICK_CANDIDATE_FRESH", "1"},
                                                        {"FERNWICK_CONFIG_BASE", home + "/c"},
                                                        {"HOME", home},
                                                        {"XDG_CACHE_HOME", home + "/.cache"},
                                                        {"XDG_CONFIG_HOME", home + "/.config"},
                                                        {"XDG_DATA_HOME", home + "/.local/share"},
                                                        {"XDG_STATE_HOME", home + "/.local/state"},
                                                    }));
  env.Set("FERNWICK_CANDIDATE_REAL_HOME", "1");
  env.Set("FERNWICK_CONFIG_BASE", "relative");
  EXPECT_EQ(CandidateHome::environment(home, false), (std::map<std::string, std::string>{
                                                         {"FERNWICK_APP_DATA_DIR", home + "/fernwick"},
                                                         {"FERNWICK_CONFIG_BASE", home + "/c"},
                                                         {"HOME", dir.Sub("person")},
                                                     }));
}

}  // namespace
}  // namespace fernwick::app::delegate
