// Frame bytes, cursor frames, resume positions and the write steps.
#include "core/agents/event_frames/frame.h"

#include <gtest/gtest.h>

#include "lib/http/recorder.h"
#include "lib/http/request.h"
#include "lib/json/value.h"

namespace fernwick::sse {
namespace {

TEST(Frame, WritesCompactJSONWithoutHTMLEscapes) {
  json::Object o;
  o.Set("t", "<b>&amp;</b>");
  EXPECT_EQ(Frame(7, json::Value(o)), "id: 7\ndata: {\"t\":\"<b>&amp;</b>\"}\n\n");
  json::Object bad;
  bad.Set("s", std::string("a\xff", 2));
  EXPECT_EQ(Frame(1, json::Value(bad)), "id: 1\ndata: {\"s\":\"a\\ufffd\"}\n\n");
  EXPECT_EQ(Frame(2, json::Value(std::numeric_limits<double>::quiet_NaN())), "");
  EXPECT_EQ(FrameJSON(3, ""), "");
}

TEST(Frame, Cursor) {
  EXPECT_EQ(CursorFrame(0, false), "event: cursor\nid: 0\ndata: {\"seq\":0}\n\n");
  EXPECT_EQ(CursorFrame(42, true), "event: cursor\nid: 42\ndata: {\"seq\":42,\"resync\":true}\n\n");
}

TEST(Frame, ParseLastEventID) {
  struct Case {
    std::string header, target;
    int64_t want;
  } cases[] = {
      {" 15 ", "/s", 15},   {"abc", "/s", 0},        {"-3", "/s", 0},
      {"", "/s", 0},        {"", "/s?lastEventId=9", 9}, {"4", "/s?lastEventId=9", 4},
      {"12x", "/s", 0},     {"99999999999999999999", "/s", 0},
  };
  for (const auto& c : cases) {
    auto r = http::Request::Make("GET", c.target);
    if (!c.header.empty()) r.header.Set("Last-Event-ID", c.header);
    EXPECT_EQ(ParseLastEventID(r), c.want) << c.header << " " << c.target;
  }
}

class NoDeadline : public http::ResponseRecorder {
 public:
  base::Status SetWriteDeadline(TimePoint) override { return base::Fail("test: no deadline"); }
};

TEST(Frame, WriteFlushesAndRefusesWithoutDeadline) {
  http::ResponseRecorder ok;
  EXPECT_TRUE(Write(ok, "id: 1\ndata: 1\n\n"));
  EXPECT_EQ(ok.body(), "id: 1\ndata: 1\n\n");
  EXPECT_EQ(ok.flushes(), 1);
  NoDeadline no;
  EXPECT_FALSE(Write(no, "id: 1\ndata: 1\n\n"));
  EXPECT_EQ(no.body(), "");
}

}  // namespace
}  // namespace fernwick::sse
