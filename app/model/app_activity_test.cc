#include "app/model/app_activity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/round_trip_testing.h"
#include "app/model/snapshot_testing.h"

namespace fernwick::app::model {
namespace {

using coding::Failure;
using checks::ExpectReadFails;
using checks::ExpectRoundTrip;
using checks::KeysOf;
using checks::MustRead;

AppActivity FullActivity() {
  AppActivity out;
  out.at = "2026-03-04T09:15:00+01:00";
  out.kind = "command";
  out.power = "files";
  out.root = "/home/ann/Site";
  out.reads = 4;
  out.writes = 2;
  out.trashed = 0;
  out.files = 7;
  out.engine = "claude";
  out.end = "exited";
  out.typed = false;
  out.follow = true;
  out.run = "r-1";
  out.phase = "end";
  out.argv = std::vector<std::string>{"make", "all"};
  out.exit = -1;
  out.ms = 1500;
  return out;
}

const std::vector<std::string_view> kActivityOptionals = {
    "power", "root", "reads", "writes", "trashed", "files", "engine", "end",
    "typed", "follow", "run", "phase", "argv", "exit", "ms"};

TEST(AppActivity, RoundTrips) {
  ExpectRoundTrip(FullActivity());
  EXPECT_EQ(KeysOf(coding::Encode(FullActivity())).size(), 17u);
  AppActivity bare = testing::ActivityOf("2026-03-04T09:15:00Z", "install");
  ExpectRoundTrip(bare, kActivityOptionals);
  EXPECT_EQ(coding::EncodeDocument(bare), R"({"at":"2026-03-04T09:15:00Z","kind":"install"})");
  // Words this app does not know come back unchanged.
  AppActivity odd = testing::ActivityOf("not a time", "teleport");
  odd.end = "vanished";
  odd.phase = "middle";
  ExpectRoundTrip(odd);
}

TEST(AppActivity, Reads) {
  auto only = MustRead<AppActivity>(R"({"at":"2026-03-04T09:15:00Z","kind":"claim"})");
  ASSERT_TRUE(only);
  EXPECT_EQ(*only, testing::ActivityOf("2026-03-04T09:15:00Z", "claim"));

  auto cmd = MustRead<AppActivity>(
      R"({"at":"2026-03-04T09:15:00Z","kind":"command","argv":["ls","-l"],"phase":"start"})");
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->argv, (std::vector<std::string>{"ls", "-l"}));
  EXPECT_EQ(cmd->phase, "start");
  EXPECT_FALSE(cmd->exit.has_value());
  EXPECT_FALSE(cmd->ms.has_value());

  ExpectReadFails<AppActivity>(R"({"kind":"claim"})", Failure::kKeyNotFound, "at");
  ExpectReadFails<AppActivity>(R"({"at":"x"})", Failure::kKeyNotFound, "kind");
  ExpectReadFails<AppActivity>(R"({"at":"x","kind":"command","argv":["a",1]})", Failure::kTypeMismatch, "argv[1]");
  ExpectReadFails<AppActivity>(R"({"at":"x","kind":"command","exit":"0"})", Failure::kTypeMismatch, "exit");
  ExpectReadFails<AppActivity>(R"({"at":"x","kind":"grant","typed":1})", Failure::kTypeMismatch, "typed");
}

TEST(AppActivity, LongDurationsComeBackExactly) {
  for (std::string_view ms : {"4294967297", "9007199254740993", "9223372036854775807"}) {
    SCOPED_TRACE(ms);
    std::string text = std::string(R"({"at":"x","kind":"command","ms":)") + std::string(ms) + "}";
    auto a = MustRead<AppActivity>(text);
    ASSERT_TRUE(a);
    EXPECT_EQ(std::to_string(*a->ms), ms);
    EXPECT_EQ(coding::EncodeDocument(*a), text);
  }
  ExpectReadFails<AppActivity>(R"({"at":"x","kind":"command","ms":9223372036854775808})", Failure::kDataCorrupted,
                               "ms");
  ExpectReadFails<AppActivity>(R"({"at":"x","kind":"command","ms":1.5})", Failure::kDataCorrupted, "ms");
}

TEST(RunningItem, RoundTripsAndIdentity) {
  RunningItem full{.id = "run-1", .appID = "app-1", .appName = "Notes", .kind = "command", .engine = "",
                   .started = "2026-03-04T09:15:00Z", .label = "make all", .stopNotice = true};
  ExpectRoundTrip(full);
  EXPECT_EQ(KeysOf(coding::Encode(full)),
            (std::vector<std::string>{"id", "appID", "appName", "kind", "engine", "started", "label", "stopNotice"}));
  RunningItem bare = full;
  bare.label.reset();
  bare.stopNotice.reset();
  ExpectRoundTrip(bare, {"label", "stopNotice"});

  RunningItem later = full;
  later.started = "2026-03-04T10:00:00Z";
  EXPECT_EQ(later.identity(), full.identity());
  EXPECT_NE(later, full);

  RunningItem notice = bare;
  notice.stopNotice = false;
  EXPECT_NE(notice, bare);
}

TEST(RunningItem, RequiredKeys) {
  for (std::string_view key : {"id", "appID", "appName", "kind", "engine", "started"}) {
    SCOPED_TRACE(key);
    json::Value v = coding::Encode(RunningItem{.id = "r", .appID = "a"});
    v.object().Erase(key);
    ExpectReadFails<RunningItem>(coding::WriteDocument(v), Failure::kKeyNotFound, key);
  }
  // The core's own spelling "appId" is not this record's key.
  ExpectReadFails<RunningItem>(
      R"({"id":"r","appId":"a","appName":"","kind":"ai","engine":"","started":"x"})", Failure::kKeyNotFound, "appID");
}

TEST(NewAppRun, RoundTripsAndRequiresBothFields) {
  ExpectRoundTrip(NewAppRun{.sentence = "A timer for tea", .started = "2026-03-04T09:15:00Z"});
  ExpectReadFails<NewAppRun>(R"({"sentence":"A timer"})", Failure::kKeyNotFound, "started");
  ExpectReadFails<NewAppRun>(R"({"started":"x"})", Failure::kKeyNotFound, "sentence");
}

}  // namespace
}  // namespace fernwick::app::model
