#include "app/model/offline_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/model/round_trip_testing.h"

namespace fernwick::app::model {
namespace {

using checks::ExpectReadFails;
using checks::ExpectRoundTrip;
using checks::MustRead;
using coding::Failure;

TEST(OfflinePolicy, ParsesTypedLimits) {
  struct Case {
    std::string text;
    std::optional<int64_t> want;
  };
  for (const Case& c : std::vector<Case>{
           {"", 0},
           {"   ", 0},
           {"\n", 0},
           {"\u00a0\u3000", 0},
           {" 1,024 ", 1024},
           {"1,0,2,4", 1024},
           {"\t2048\u2029", 2048},
           {"0", 0},
           {"000", 0},
           {"0,000", 0},
           {"50", 50},
           {"49", std::nullopt},
           {"16777216", 16777216},
           {"16777217", std::nullopt},
           {"1.5", std::nullopt},
           {"-50", std::nullopt},
           {"+50", std::nullopt},
           {"50 MB", std::nullopt},
           {"1 024", std::nullopt},
           {",", std::nullopt},
           {",,", std::nullopt},
           {"\u0661\u0660\u0660", std::nullopt},  // Arabic-Indic digits
           {"\uff15\uff10", std::nullopt},        // full-width digits
           {"5\u00b2", std::nullopt},              // a superscript digit
           {"\u00b9\u00b2\u00b3", std::nullopt},
           {"50\r\n0", std::nullopt},             // a line end inside
           {"99999999999999999999", std::nullopt},
           {"9223372036854775808", std::nullopt},
           {"\xff", std::nullopt},
       }) {
    EXPECT_EQ(OfflinePolicy::parseLimitMB(c.text), c.want) << c.text;
  }
}

TEST(OfflinePolicy, FormatsLimitsForTheField) {
  EXPECT_EQ(OfflinePolicy::formatLimitMB(0), "");
  EXPECT_EQ(OfflinePolicy::formatLimitMB(-3), "");
  EXPECT_EQ(OfflinePolicy::formatLimitMB(2048), "2048");
  EXPECT_EQ(OfflinePolicy::parseLimitMB(OfflinePolicy::formatLimitMB(2048)), 2048);
}

TEST(OfflinePolicy, ReadsLenientlyWithTheDefaultForAllZero) {
  const OfflinePolicy def = OfflinePolicy::defaultPolicy();
  EXPECT_EQ(def.mode, OfflineMode::default_);
  EXPECT_EQ(def.space, OfflineSpace::mb500);
  EXPECT_FALSE(def.limited);
  EXPECT_TRUE(def.images && def.video && def.audio);
  EXPECT_EQ(def.limitMB, 0);
  EXPECT_EQ(MustRead<OfflinePolicy>("{}"), def);
  EXPECT_EQ(MustRead<OfflinePolicy>(
                R"({"mode":"","space":"","limited":false,"images":false,"video":false,"audio":false,"limitMB":0})"),
            def);
  EXPECT_EQ(MustRead<OfflinePolicy>(R"({"images":false,"video":false,"audio":false})"), def);
  // limitMB -5 makes it no all-zero record: the switches stay as sent.
  OfflinePolicy off = def;
  off.images = off.video = off.audio = false;
  EXPECT_EQ(MustRead<OfflinePolicy>(
                R"({"mode":"","space":"","limited":false,"images":false,"video":false,"audio":false,"limitMB":-5})"),
            off);
  // Only two media off is no all-zero record either.
  OfflinePolicy two = def;
  two.images = two.video = false;
  EXPECT_EQ(MustRead<OfflinePolicy>(R"({"images":false,"video":false})"), two);
  struct Case {
    std::string text;
    OfflineMode mode;
    OfflineSpace space;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"mode":"Full"})", OfflineMode::default_, OfflineSpace::mb500},
           {R"({"mode":"full","space":"500mb"})", OfflineMode::full, OfflineSpace::mb500},
           {R"({"space":"5gb"})", OfflineMode::default_, OfflineSpace::mb500},
           {R"({"space":"2gb"})", OfflineMode::default_, OfflineSpace::gb2},
           {R"({"space":"10gb","limitMB":2048})", OfflineMode::default_, OfflineSpace::gb10},
       }) {
    auto p = MustRead<OfflinePolicy>(c.text);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->mode, c.mode) << c.text;
    EXPECT_EQ(p->space, c.space) << c.text;
  }
  EXPECT_EQ(MustRead<OfflinePolicy>(R"({"space":"10gb","limitMB":2048})")->limitMB, 2048);
  ExpectReadFails<OfflinePolicy>(R"({"mode":1})", Failure::kTypeMismatch, "mode");
  ExpectReadFails<OfflinePolicy>(R"({"images":"yes"})", Failure::kTypeMismatch, "images");
  ExpectReadFails<OfflinePolicy>(R"({"limitMB":1.5})", Failure::kDataCorrupted, "limitMB");
}

TEST(OfflinePolicy, WritesAllSevenKeysAsRawValues) {
  OfflinePolicy p{.mode = OfflineMode::full,
                  .space = OfflineSpace::gb10,
                  .limited = true,
                  .video = false,
                  .audio = false,
                  .limitMB = 2048};
  EXPECT_EQ(
      coding::EncodeDocument(p),
      R"({"audio":false,"images":true,"limitMB":2048,"limited":true,"mode":"full","space":"10gb","video":false})");
  ExpectRoundTrip(p);
  ExpectRoundTrip(OfflineState{.available = true, .bytes = 5000000000, .files = 12});
  ExpectReadFails<OfflineState>(R"({"available":true,"bytes":1})", Failure::kKeyNotFound, "files");
}

}  // namespace
}  // namespace fernwick::app::model
