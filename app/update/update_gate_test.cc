#include "app/update/update_gate.h"

#include <gtest/gtest.h>

namespace fernwick::app::update {
namespace {

TEST(UpdateGate, StrictVersions) {
  for (const char* v : {"1.2.3", "0.10.0", "01.2.3", "2.10.0"}) EXPECT_TRUE(UpdateGate::isStrictVersion(v)) << v;
  for (const char* v : {"1.2", "1.2.3.4", "1.2.3-beta", "1..3", "v1.2.3", " 1.2.3", "", "1.2.3.", ".1.2", "1.2.٣"}) {
    EXPECT_FALSE(UpdateGate::isStrictVersion(v)) << v;
  }
}

TEST(UpdateGate, NewerComparesNumbersPartByPart) {
  struct Case {
    const char *a, *b;
    bool newer;
  } cases[] = {
      {"2.10.0", "2.9.9", true}, {"1.10.0", "1.9.9", true},  {"1.2.3", "1.2.3", false},
      {"1.2.3", "01.2.3", false}, {"1.2", "0.0.1", false},   {"2.0.0", "1.2", false},
      {"1.2.4", "1.2.3", true},  {"1.2.3", "1.2.4", false}, {"10000000000000000000001.0.0", "9.0.0", true},
  };
  for (const auto& c : cases) EXPECT_EQ(UpdateGate::isNewer(c.a, c.b), c.newer) << c.a << " " << c.b;
}

TEST(UpdateGate, AllowsOnlyAWritableKeyedCopyWithAStrictVersionAndNamesTheFirstFailedCheck) {
  using R = UpdateGate::Refusal;
  const std::optional<std::string> feed = "https://updates.example/feed", key = "k";
  const struct {
    std::optional<std::string> feed, key;
    const char* path;
    bool writable;
    const char* version;
    R refusal;
  } cases[] = {
      {feed, key, "/opt/fernwick", true, "2.0.3", R::none},
      {feed, key, "/tmp/AppTranslocation/x/fernwick", true, "2.0.3", R::translocated},
      {feed, key, "/opt/fernwick", true, "2.0", R::notStrictVersion},
      {feed, std::string(), "/opt/fernwick", true, "2.0.3", R::noFeedOrKey},
      {std::nullopt, key, "/opt/fernwick", true, "2.0.3", R::noFeedOrKey},
      {feed, key, "/opt/fernwick", false, "2.0.3", R::readOnly},
      // The first check that fails decides: a keyless read-only copy is keyless.
      {feed, std::string(), "/opt/fernwick", false, "2.0", R::noFeedOrKey},
      {feed, key, "/opt/fernwick", false, "2.0", R::notStrictVersion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.version);
    EXPECT_EQ(UpdateGate::check(c.feed, c.key, c.path, c.writable, c.version), c.refusal);
    EXPECT_EQ(UpdateGate::allows(c.feed, c.key, c.path, c.writable, c.version), c.refusal == R::none);
  }
  EXPECT_EQ(UpdateGate::describe(R::none), "");
  EXPECT_EQ(UpdateGate::describe(R::readOnly), "read-only install folder");
}

TEST(UpdateGate, ThisCopyUsesTheBuiltInFeedAndKey) {
  // A build without a feed key never updates itself, whatever its folder.
  const bool keyed = !UpdateGate::builtInPublicKey()->empty();
  EXPECT_EQ(UpdateGate::allowsThisCopy("/opt/fernwick/fernwick-app", true, "2.0.3"), keyed);
  EXPECT_FALSE(UpdateGate::allowsThisCopy("/opt/fernwick/fernwick-app", false, "2.0.3"));
  EXPECT_FALSE(UpdateGate::allowsThisCopy("/opt/fernwick/fernwick-app", true, "2.0"));
  if (!keyed) {
    EXPECT_EQ(UpdateGate::checkThisCopy("/opt/fernwick/fernwick-app", false, "2.0.3"),
              UpdateGate::Refusal::noFeedOrKey);
  }
  EXPECT_EQ(UpdateGate::builtInFeedURL(), "https://updates.fernwick.app/update/stable.json");
}

}  // namespace
}  // namespace fernwick::app::update
