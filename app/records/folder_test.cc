#include "app/records/folder.h"

#include <gtest/gtest.h>

#include "app/records/host_wire_coding.h"
#include "app/records/records_testing.h"

namespace fernwick::app::records {
namespace {

using testing::At;
using testing::Crafted;
using testing::Edited;

template <class T>
T FolderMustRead(const json::Value& v) {
  auto r = HostWireCoding::Decode<T>(coding::WriteDocument(v));
  EXPECT_TRUE(r) << r.error().message() << "\n" << coding::WriteDocument(v);
  return r ? *r : T{};
}

json::Value Sites() { return At(Crafted(), {"folders", "[2]"}); }

TEST(WireFolder, ParentAndSharedAreAlwaysWritten) {
  WireFolder missing = FolderMustRead<WireFolder>(Edited(Sites(), {"parentID"}, std::nullopt));
  WireFolder null = FolderMustRead<WireFolder>(Edited(Sites(), {"parentID"}, "null"));
  EXPECT_EQ(missing.parentID, std::nullopt);
  EXPECT_EQ(missing.shared, std::nullopt);
  EXPECT_EQ(missing, null);
  EXPECT_NE(missing, FolderMustRead<WireFolder>(Sites()));
  std::string text = HostWireCoding::Encode(missing);
  EXPECT_EQ(text,
            R"({"id":"f3","name":"Sites","path":"/home/a/Sites","displayPath":"~/Sites","origin":{"kind":"local"},)"
            R"("parentID":null,"trusted":true,"served":true,"synced":false,"address":"sites.fernwick.localhost:4711",)"
            R"("url":"http://sites.fernwick.localhost:4711/","state":"ok","documentCount":-2,"storageBytes":0,)"
            R"("sync":{"state":"off","files":0,"lastFinishedAt":null,"uploadedToday":0,"downloadedToday":0,)"
            R"("download":null},"can":{"serve":false,"stopServing":true,"sync":false,"stopSyncing":false,)"
            R"("stopTrusting":true,"merge":false,"openWorkspace":true},"why":{"sync":{"code":"not-from-account",)"
            R"("text":""},"stopTrusting":{"code":"later-code","text":"t"},"merge":{"code":"stop-serving-first",)"
            R"("text":"Stop serving it first."}},"shared":null})");
  auto back = HostWireCoding::Decode<WireFolder>(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, missing);
}

TEST(WireFolder, EmptyWhyReadsAndIsWrittenEmpty) {
  WireFolder f = FolderMustRead<WireFolder>(Edited(Sites(), {"why"}, "{}"));
  EXPECT_EQ(f.why, WireFolderWhy{});
  EXPECT_EQ(HostWireCoding::Encode(f.why), "{}");
  EXPECT_NE(HostWireCoding::Encode(f).find(R"("why":{},)"), std::string::npos);
}

TEST(WireFolder, OriginsLeaveAbsentNamesOut) {
  struct Case {
    std::string_view text, written;
    WireOrigin want;
  };
  const Case cases[] = {
      {R"({"kind":"local"})", R"({"kind":"local"})", {"local", std::nullopt, std::nullopt}},
      {R"({"kind":"team"})", R"({"kind":"team"})", {"team", std::nullopt, std::nullopt}},
      {R"({"kind":"team","username":null,"team":"Design"})", R"({"kind":"team","team":"Design"})",
       {"team", std::nullopt, "Design"}},
      {R"({"team":"","kind":"account","username":"alice"})", R"({"kind":"account","username":"alice","team":""})",
       {"account", "alice", ""}},
      {R"({"kind":"galaxy"})", R"({"kind":"galaxy"})", {"galaxy", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto o = HostWireCoding::Decode<WireOrigin>(c.text);
    ASSERT_TRUE(o) << o.error().message();
    EXPECT_EQ(*o, c.want);
    EXPECT_EQ(HostWireCoding::Encode(*o), c.written);
  }
}

TEST(WireFolder, TrustedAndReasonTextsCountForEquality) {
  WireFolder a = FolderMustRead<WireFolder>(Sites());
  WireFolder b = a;
  b.trusted = false;
  EXPECT_NE(a, b);
  b = a;
  b.why.merge->text += ".";
  EXPECT_NE(a, b);
  b = a;
  b.sync.role = "owner";
  EXPECT_NE(a, b);
}

TEST(WireFolder, SharedIsTheSameRecordWherever) {
  auto s = HostWireCoding::Decode<WireFolderShared>(R"({"on":false,"service":"Dropbox","later":1})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(HostWireCoding::Encode(*s), R"({"service":"Dropbox","on":false})");
  EXPECT_FALSE(HostWireCoding::Decode<WireFolderShared>(R"({"service":"Dropbox"})"));
}

}  // namespace
}  // namespace fernwick::app::records
