// The site-free pieces of the live-sync routes: shared-stream entries and
// their cursor events, resume ids.
#include "core/pages/tabs/sync_frames.h"

#include <gtest/gtest.h>

namespace fernwick::server {
namespace {

TEST(SharedEntries, Parse) {
  auto e = ParseSharedEntry("saved:17:http://notes.localhost:1212/a:b.html");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->lane, "saved");
  EXPECT_EQ(e->position, 17);
  EXPECT_EQ(e->page_url, "http://notes.localhost:1212/a:b.html");
  EXPECT_EQ(ParseSharedEntry("live:+3:x")->position, 3);
  EXPECT_EQ(ParseSharedEntry("live:0:")->page_url, "");
  for (const char* bad : {"live:-1:x", "live::x", "live:1x:x", "other:1:x", "live:1", "live",
                          "live:99999999999999999999:x"})
    EXPECT_FALSE(ParseSharedEntry(bad)) << bad;
}

TEST(SharedEntries, CursorFrames) {
  EXPECT_EQ(SharedCursorFrame(0, 42, false), "event: cursor\ndata: {\"sub\":0,\"seq\":42}\n\n");
  EXPECT_EQ(SharedCursorFrame(3, 7, true), "event: cursor\ndata: {\"sub\":3,\"seq\":7,\"resync\":true}\n\n");
  EXPECT_EQ(SharedNotFoundFrame(1), "event: cursor\ndata: {\"sub\":1,\"error\":\"not-found\"}\n\n");
}

TEST(ResumeIDs, Form) {
  EXPECT_TRUE(ValidResumeID("tab-1.a_b~c"));
  EXPECT_TRUE(ValidResumeID(std::string(128, 'a')));
  for (const std::string& bad : {std::string(), std::string(129, 'a'), std::string("a/b"), std::string("a b")})
    EXPECT_FALSE(ValidResumeID(bad)) << bad;
}

}  // namespace
}  // namespace fernwick::server
