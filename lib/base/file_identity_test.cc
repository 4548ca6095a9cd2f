#include "lib/base/file_identity.h"

#include <gtest/gtest.h>

namespace base {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(FileIdentity, ChangeTimeStepsAreReadFromTheTime) {
  struct Case {
    int64_t time_ns;
    int64_t step;
  };
  const Case cases[] = {
      {1'766'170'000 * kSecond + 123'456'789, 1},          // kept to the nanosecond
      {1'766'170'000 * kSecond + 123'456'780, 10},         // one in ten such times
      {1'766'170'000 * kSecond + 120'000'000, 10'000'000},  // kept to 10 ms
      {1'766'170'000 * kSecond, kSecond},                   // kept to the second
      {1'766'170'002 * kSecond, kSecond},                   // kept to two seconds
  };
  for (const Case& c : cases) EXPECT_EQ(ChangeTimeStepNs(c.time_ns), c.step) << c.time_ns;
}

TEST(FileIdentity, AFileIsSettledTwoStepsOfItsChangeTimesAfterItsChange) {
  struct Case {
    const char* what;
    int64_t ctime_ns;
    int64_t now_ns;
    bool settled;
  };
  const int64_t t = 1'766'170'000 * kSecond;
  const Case cases[] = {
      {"fine, changed in an earlier tick", t + 123'456'789, t + 127'000'000, true},
      {"fine, changed in the tick read", t + 123'456'789, t + 123'456'789, false},
      {"fine, changed after the read", t + 123'456'789, t + 120'000'000, false},
      // A later change within the same second would keep a whole-second time.
      {"seconds, changed in the second read", t, t + 900'000'000, false},
      {"seconds, changed the second before", t, t + kSecond + 900'000'000, false},
      {"seconds, changed two seconds before", t, t + 2 * kSecond, true},
      {"no change time kept", 0, t, false},
  };
  for (const Case& c : cases) {
    FileIdentity id;
    id.ctime_ns = c.ctime_ns;
    EXPECT_EQ(SettledBefore(id, c.now_ns), c.settled) << c.what;
  }
}

TEST(FileIdentity, APlacedFileKeepsItsBytesWhileItsIdentityWhenWrittenTwoStepsBeforeItsPlacing) {
  struct Case {
    const char* what;
    int64_t mtime_ns;
    int64_t ctime_ns;
    bool kept;
  };
  const int64_t t = 1'766'170'000 * kSecond;
  const Case cases[] = {
      {"fine, written and flushed a few ms before the rename", t + 123'456'789, t + 131'000'003, true},
      {"fine, two nanoseconds before", t + 123'456'789, t + 123'456'791, true},
      {"fine, one nanosecond before", t + 123'456'789, t + 123'456'790, false},
      // A coarse clock stamps the write and the rename in one tick alike: a
      // later write in that tick would stamp the same times.
      {"written in the tick of the rename", t + 123'456'789, t + 123'456'789, false},
      {"seconds, written the second before", t, t + kSecond, false},
      {"seconds, written two seconds before", t, t + 2 * kSecond, true},
      {"changed after its write only by hand (times set back)", t + 2 * kSecond, t, false},
      {"no modification time kept", 0, t, false},
  };
  for (const Case& c : cases) {
    FileIdentity id;
    id.mtime_ns = c.mtime_ns;
    id.ctime_ns = c.ctime_ns;
    EXPECT_EQ(WrittenBeforePlaced(id), c.kept) << c.what;
  }
}

}  // namespace
}  // namespace base
