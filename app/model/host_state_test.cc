#include "app/model/host_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/coding/date.h"
#include "app/model/round_trip_testing.h"

namespace fernwick::app::model {
namespace {

using checks::ExpectReadFails;
using checks::ExpectRoundTrip;
using checks::MustRead;
using coding::Failure;

TEST(UpdateState, ShortensOnlyAThirdPartThatIsExactlyZero) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"2.3.0", "2.3"},
           {"10.0.0", "10.0"},
           {".3.0", ".3"},
           {"2.3.1", "2.3.1"},
           {"2.3", "2.3"},
           {"2", "2"},
           {"2.3.0.0", "2.3.0.0"},
           {"2.3.00", "2.3.00"},
           {"2.3.0-beta", "2.3.0-beta"},
           {"", ""},
           {"..0", "."},
       }) {
    EXPECT_EQ(UpdateState::shortVersion(c.in), c.want) << c.in;
  }
}

TEST(UpdateState, ReadyDownloadingAndLastCheckAreTheKeysThatMayBeMissing) {
  UpdateState u{.current = "2.3.0", .checked = "Today at 9:30 AM", .automatic = true};
  ExpectRoundTrip(u, {"ready", "downloading", "lastCheck"});
  EXPECT_FALSE(coding::Encode(u).object().Contains("ready"));
  u.ready = "2.4.0";
  u.downloading = "2.4.0";
  // The instant keeps its fraction: two checks in one second differ.
  u.lastCheck = UpdateCheck{.at = *coding::ParseDateWithFraction("2025-03-01T08:00:00.25Z"), .result = "found"};
  ExpectRoundTrip(u);
  ExpectReadFails<UpdateState>(R"({"current":"1","checked":"","automatic":true,"finishing":false})",
                               Failure::kKeyNotFound, "checking");
}

TEST(HostState, RecordsRoundTripAndNeedEveryKey) {
  HostInfo h{.version = "2.3.0",
             .os = "linux",
             .port = 4711,
             .dashboardURL = "http://x/",
             .service = "running",
             .can = {{"sync.setPaused", false}, {"app.open", true}},
             .appsAvailable = true};
  ExpectRoundTrip(h, {}, {"can"});
  SyncState s{.connected = true,
              .username = "ann",
              .keySuffix = "abcd",
              .syncingFiles = 3,
              .lastFinished = "x",
              .keyInFile = true,
              .everOn = true};
  ExpectRoundTrip(s);
  SyncState other = s;
  other.keySuffix = "abce";
  EXPECT_NE(s, other);
  ExpectReadFails<HostInfo>(R"({"version":"1","os":"linux","port":1,"dashboardURL":"","service":"off","can":{}})",
                            Failure::kKeyNotFound, "appsAvailable");
  ExpectReadFails<HostInfo>(
      R"({"version":"1","os":"linux","port":1,"dashboardURL":"","service":"off","can":{"a":1},"appsAvailable":true})",
      Failure::kTypeMismatch, "can.a");
}

}  // namespace
}  // namespace fernwick::app::model
