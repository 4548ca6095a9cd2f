#include "app/hostwire/answers.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "app/coding/document.h"
#include "app/coding/failure.h"
#include "app/hostwire/outcome.h"

namespace fernwick::app::hostwire {
namespace {

TEST(HostRefusal, OptionalPartsAndEquality) {
  HostRefusal r{.code = "unsaved-edits", .text = "Save first.", .retryable = false, .documents = {"a.html"}};
  EXPECT_FALSE(r.field || r.subjectID || r.counts);
  HostRefusal retry = r;
  retry.retryable = true;
  EXPECT_NE(r, retry);
  EXPECT_EQ(HostRefusal::unsavedEdits, r.code);
  EXPECT_EQ(HostRefusal::restartStopsWork, "restart-stops-work");
  EXPECT_EQ(HostRefusal::confirmSyncStop, "confirm-sync-stop");
}

TEST(SyncCounts, NeedsAllThreeKeys) {
  auto counts = coding::DecodeDocument<SyncCounts>(R"({"toUpload":1,"toDownload":2,"differ":3})");
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (SyncCounts{1, 2, 3}));
  auto without = coding::DecodeDocument<SyncCounts>(R"({"toUpload":1,"toDownload":2})");
  ASSERT_FALSE(without);
  EXPECT_EQ(coding::FailureOf(without.error()), coding::Failure::kKeyNotFound);
}

TEST(ReadCheckAnswer, PreviewOrRefusalAsTheCoreWritesThem) {
  auto empty = ReadCheckAnswer(R"({"ok":true,"preview":{}})");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(std::get<HostCheckAnswer>(*empty), HostCheckAnswer{});
  auto full = ReadCheckAnswer(
      R"({"ok":true,"preview":{"address":"site.localhost:4711","name":"site","path":"/s","sharedService":"Dropbox",)"
      R"("warnings":[{"code":"cloud","text":"Also synced.","names":["a"]},{"code":"big","text":"Large."}]}})");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(
      std::get<HostCheckAnswer>(*full),
      (HostCheckAnswer{
          "site.localhost:4711", "site", "/s", {{"cloud", "Also synced.", {"a"}}, {"big", "Large.", {}}}, "Dropbox"}));
  auto refused = ReadCheckAnswer(
      R"({"error":{"code":"quit-unsaved","counts":{"differ":3,"toDownload":2,"toUpload":1},"documents":["x"],)"
      R"("field":"id","retryable":false,"running":["r"],"subjectID":"f1","text":"No."},"ok":false})");
  ASSERT_TRUE(refused) << refused.error().message();
  EXPECT_EQ(std::get<HostRefusal>(*refused),
            (HostRefusal{"quit-unsaved", "No.", false, "id", "f1", {"x"}, SyncCounts{1, 2, 3}, {"r"}}));
  for (const char* bad : {R"({"ok":true})", R"({"ok":false,"error":{"code":"x","text":"y"}})",
                          R"({"ok":false,"error":{"code":"x","text":"y","retryable":true,"counts":{"toUpload":1}}})",
                          R"({"ok":"yes"})", "[]", "not json"}) {
    EXPECT_FALSE(ReadCheckAnswer(bad)) << bad;
  }
}

TEST(HostOutcome, DoneOrRefused) {
  auto refused = ReadOutcome(R"({"error":{"code":"busy","retryable":true,"text":"Later."},"ok":false,"rev":3})",
                             base::SysTime(), TimeZone::UTC());
  ASSERT_TRUE(refused) << refused.error().message();
  HostOutcome want{HostOutcome::refused{HostRefusal{.code = "busy", .text = "Later.", .retryable = true}}};
  EXPECT_EQ(*refused, want);
  HostOutcome done{HostOutcome::done{}};
  EXPECT_NE(done, want);
  EXPECT_EQ(done, (HostOutcome{HostOutcome::done{}}));
  EXPECT_FALSE(ReadOutcome(R"({"ok":true,"rev":3,"snapshot":{}})", base::SysTime(), TimeZone::UTC()));
}

}  // namespace
}  // namespace fernwick::app::hostwire
