#include "core/updates/state/state.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/base/time_format.h"
#include "lib/json/reader.h"

namespace fernwick::update {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UpdateState : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-update-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& phase, std::chrono::system_clock::time_point at, const std::string& to = "2.3.0",
             int schema = 1) {
    std::ofstream(dir_ + "/state.json") << "{\n  \"schema\": " << schema << ",\n  \"phase\": \"" << phase
                                        << "\",\n  \"from\": \"2.2.0\",\n  \"to\": \"" << to
                                        << "\",\n  \"oldPid\": 1,\n  \"txid\": \"00112233445566778899aabbccddeeff\","
                                           "\n  \"time\": \""
                                        << base::FormatRFC3339Nano(at) << "\"\n}";
  }
  std::string Health() {
    std::ifstream in(dir_ + "/health.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

TEST_F(UpdateState, JudgedWithinTwoMinutesOfApplying) {
  auto now = std::chrono::system_clock::now();
  EXPECT_FALSE(Unjudged(dir_, now));  // no state
  struct Case {
    std::string phase;
    std::chrono::seconds age;
    bool unjudged;
  } cases[] = {
      {"applying", 0s, true},   {"applying", 120s, true}, {"applying", 121s, false},
      {"applying", -5s, false}, {"done", 1s, false},      {"rolledBack", 1s, false},
  };
  for (const Case& c : cases) {
    Write(c.phase, now - c.age);
    EXPECT_EQ(Unjudged(dir_, now), c.unjudged) << c.phase << " " << c.age.count();
  }
  Write("applying", now, "2.3.0", 2);
  auto st = ReadState(dir_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "update: update state schema 2 is not supported");
  EXPECT_FALSE(Unjudged(dir_, now));
  std::ofstream(dir_ + "/state.json") << "{";
  EXPECT_FALSE(ReadState(dir_));
}

TEST_F(UpdateState, HealthIsWrittenOnlyByTheTarget) {
  auto now = std::chrono::system_clock::now();
  EXPECT_TRUE(MarkHealth(dir_, "2.3.0", "started"));
  EXPECT_FALSE(fs::exists(dir_ + "/health.json"));
  Write("applying", now, "2.4.0");
  EXPECT_TRUE(MarkHealth(dir_, "2.3.0", "started"));
  EXPECT_FALSE(fs::exists(dir_ + "/health.json"));
  Write("applying", now);
  ASSERT_TRUE(MarkHealth(dir_, "2.3.0", "serving"));
  auto h = json::Read(Health());
  ASSERT_TRUE(h) << Health();
  EXPECT_EQ((*h)["phase"].string(), "serving");
  EXPECT_EQ((*h)["txid"].string(), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(*(*h)["pid"].AsInt(), getpid());
  EXPECT_EQ(Health().substr(0, 16), "{\n  \"schema\": 1,");
}

TEST_F(UpdateState, RecordsRoundTripInOrderWithoutEmptyKeys) {
  State st;
  st.phase = "applying";
  st.from = "2.3.0";
  st.to = "2.4.0";
  st.old_pid = 42;
  st.install_path = "/opt/fw/fernwick";
  st.previous_path = "/opt/fw/.fernwick.prev";
  st.txid = "00112233445566778899aabbccddeeff";
  st.time = std::chrono::system_clock::now();
  ASSERT_TRUE(WriteState(dir_, st));
  std::ifstream in(dir_ + "/state.json");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find("failed"), std::string::npos);
  EXPECT_EQ(text.find("handoffPath"), std::string::npos);
  EXPECT_EQ(text.find("quit"), std::string::npos);
  EXPECT_LT(text.find("\"phase\""), text.find("\"txid\""));
  EXPECT_EQ((fs::status(dir_ + "/state.json").permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);

  st.phase = "rolledBack";
  st.failed = Failure{"2.4.0", "2.4.0 exited before it reported serving", st.time};
  st.handoff_path = "/c/update-handoff.json";
  ASSERT_TRUE(WriteState(dir_, st));
  auto back = ReadState(dir_);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->failed->reason, "2.4.0 exited before it reported serving");
  EXPECT_EQ((*back)->handoff_path, "/c/update-handoff.json");
  EXPECT_EQ((*back)->time, st.time);
  EXPECT_EQ((*back)->install_path, "/opt/fw/fernwick");
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), "state.json");
  // What a write killed midway left is swept by the next one.
  std::ofstream(dir_ + "/.state.json.k1ll3d") << "{\"schema\"";
  ASSERT_TRUE(WriteState(dir_, st));
  EXPECT_FALSE(fs::exists(dir_ + "/.state.json.k1ll3d"));

  EXPECT_FALSE(ClearState(dir_, "ffffffffffffffffffffffffffffffff"));
  EXPECT_TRUE(fs::exists(dir_ + "/state.json"));
  EXPECT_TRUE(ClearState(dir_, st.txid));
  EXPECT_FALSE(fs::exists(dir_ + "/state.json"));
}

TEST_F(UpdateState, BadRecordNamesItsFile) {
  std::ofstream(dir_ + "/state.json") << "{\"schema\":";
  auto st = ReadState(dir_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().rfind("update: state.json: ", 0), 0u) << st.error().message();
}

}  // namespace
}  // namespace fernwick::update
