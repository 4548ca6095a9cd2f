#include "app/model/recent_document.h"

#include <gtest/gtest.h>

#include "app/model/folder_move.h"
#include "app/model/grants.h"
#include "app/model/round_trip_testing.h"

namespace fernwick::app::model {
namespace {

using checks::ExpectReadFails;
using checks::ExpectRoundTrip;
using checks::KeysOf;
using checks::MustRead;
using coding::Failure;

TEST(RecentDocument, OptionalFolderAndDate) {
  RecentDocument d{.id = "d1",
                   .name = "plan.html",
                   .place = "~/notes",
                   .versionsKept = 3,
                   .openNow = true,
                   .opened = "Today at 9:30 AM",
                   .url = "http://x/"};
  ExpectRoundTrip(d, {"folderID", "openedAt"});
  EXPECT_FALSE(coding::Encode(d).object().Contains("folderID"));
  d.folderID = "f1";
  d.openedAt = base::FromUnixMillis(1740821405250);
  ExpectRoundTrip(d);
  RecentDocument later = d;
  later.openedAt = base::FromUnixMillis(1740821405251);
  EXPECT_NE(d, later);  // the same opened text, another moment
  ExpectReadFails<RecentDocument>(
      R"({"id":"d","name":"n","place":"p","fileMissing":false,"versionsKept":0,"openNow":false,"url":""})",
      Failure::kKeyNotFound, "opened");
}

TEST(ReadAccessAndLinkedFile, EveryKeyRequired) {
  ExpectRoundTrip(ReadAccess{.id = "r1", .place = "~/data", .pages = {}});
  ExpectReadFails<ReadAccess>(R"({"id":"r","place":"~"})", Failure::kKeyNotFound, "pages");
  ExpectRoundTrip(LinkedFile{.id = "l1",
                             .path = "/a/b.html",
                             .name = "b.html",
                             .kind = "claude",
                             .programLabel = "Claude Code",
                             .sessionLabel = "",
                             .createdAt = "2025-03-01T09:30:00Z"});
}

TEST(MoveRecords, EveryKeyRequired) {
  ExpectRoundTrip(MoveFolderInfo{.id = "m1",
                                 .name = "Site",
                                 .port = 4100,
                                 .address = "site.localhost:4711",
                                 .synced = true,
                                 .skip = "folder-in-use"});
  ExpectReadFails<MoveFolderInfo>(R"({"id":"m","name":"n","port":1,"address":"","synced":false})",
                                  Failure::kKeyNotFound, "skip");
  ExpectRoundTrip(MoveBlockers{.localRunning = true});
}

TEST(Grants, ServiceIdTravelsWithALowerCaseD) {
  ServiceGrant g{.id = "g1",
                 .serviceID = "a1",
                 .serviceName = "Timer",
                 .callerOrigin = "file:/a.html",
                 .callerLabel = "a.html",
                 .answer = "allow",
                 .at = "2025-03-01T09:30:00Z"};
  ExpectRoundTrip(g);
  EXPECT_EQ(KeysOf(coding::Encode(g))[1], "serviceId");
  ExpectReadFails<ServiceGrant>(
      R"({"id":"g","serviceID":"a","serviceName":"","callerOrigin":"","callerLabel":"","answer":"allow","at":""})",
      Failure::kKeyNotFound, "serviceId");
  ExpectReadFails<ServiceGrant>(
      R"({"id":"g","serviceId":"a","serviceName":"","callerOrigin":"","callerLabel":"","answer":"allow"})",
      Failure::kKeyNotFound, "at");
  auto page = MustRead<PageGrant>(R"({"id":"p","name":"n","path":"/p","answer":"never","owner":"yours"})");
  ASSERT_TRUE(page);
  EXPECT_EQ(KeysOf(coding::Encode(*page)), (std::vector<std::string>{"id", "name", "path", "answer"}));
  PageGrant other = *page;
  other.answer = "allow";
  EXPECT_NE(*page, other);
  EXPECT_EQ(page->identity(), other.identity());
}

}  // namespace
}  // namespace fernwick::app::model
