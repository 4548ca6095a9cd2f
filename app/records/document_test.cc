#include "app/records/document.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/records/host_wire_coding.h"

namespace fernwick::app::records {
namespace {

constexpr std::string_view kClosed =
    R"({"id":"d2","name":"old.html","place":"~","url":"","openNow":false,"fileMissing":false,"versionsKept":0})";

WireDocument MustRead(std::string_view text) {
  auto r = HostWireCoding::Decode<WireDocument>(text);
  EXPECT_TRUE(r) << r.error().message() << "\n" << text;
  return r ? *r : WireDocument{};
}

TEST(WireDocument, AbsentFolderAndDateAreWrittenAsNull) {
  WireDocument missing = MustRead(kClosed);
  EXPECT_EQ(missing.folderID, std::nullopt);
  EXPECT_EQ(missing.openedAt, std::nullopt);
  WireDocument null = MustRead(
      R"({"id":"d2","name":"old.html","place":"~","folderID":null,"url":"","openNow":false,"openedAt":null,)"
      R"("fileMissing":false,"versionsKept":0,"appID":"a1"})");
  EXPECT_EQ(null, missing);
  EXPECT_EQ(HostWireCoding::Encode(missing),
            R"({"id":"d2","name":"old.html","place":"~","folderID":null,"url":"","openNow":false,"openedAt":null,)"
            R"("fileMissing":false,"versionsKept":0})");
}

TEST(WireDocument, PresentMembersAreWrittenInTheirOrder) {
  WireDocument d = MustRead(
      R"({"appID":"a1","versionsKept":9223372036854775807,"openedAt":"2025-03-01T11:30:05+02:00",)"
      R"("fileMissing":true,"openNow":true,"url":"http://x.localhost:1/a.html","folderID":"f1","place":"~/n",)"
      R"("name":"a.html","id":"d1"})");
  EXPECT_EQ(d.versionsKept, INT64_MAX);
  EXPECT_EQ(HostWireCoding::Encode(d),
            R"({"id":"d1","name":"a.html","place":"~/n","folderID":"f1","url":"http://x.localhost:1/a.html",)"
            R"("openNow":true,"openedAt":"2025-03-01T09:30:05.000Z","fileMissing":true,)"
            R"("versionsKept":9223372036854775807})");
  auto back = HostWireCoding::Decode<WireDocument>(HostWireCoding::Encode(d));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, d);
}

TEST(WireDocument, EveryFieldCountsForEquality) {
  WireDocument a = MustRead(
      R"({"id":"d","name":"n","place":"p","url":"","openNow":false,"openedAt":"2025-03-01T09:30:05.001Z",)"
      R"("fileMissing":false,"versionsKept":-4})");
  EXPECT_EQ(a.versionsKept, -4);
  WireDocument b = a;
  b.openedAt = *b.openedAt + std::chrono::milliseconds(1);
  EXPECT_NE(a, b);
  b = a;
  b.folderID = "";
  EXPECT_NE(a, b);
  b = a;
  b.name = "N";
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace fernwick::app::records
