#include "lib/http/sse.h"

#include <gtest/gtest.h>

#include "lib/http/json_answer.h"
#include "lib/http/recorder.h"

namespace http {
namespace {

TEST(EventStreamTest, FrameBytes) {
  struct {
    Event e;
    std::string want;
  } cases[] = {
      {{"7", "", "{\"a\":\"<b>\"}", {}}, "id: 7\ndata: {\"a\":\"<b>\"}\n\n"},
      {{"0", "cursor", "{\"seq\":0}", {}}, "id: 0\nevent: cursor\ndata: {\"seq\":0}\n\n"},
      {{"", "", "one\ntwo\r\nthree\rfour", {}}, "data: one\ndata: two\ndata: three\ndata: four\n\n"},
      {{"", "", "", 1500}, "data: \nretry: 1500\n\n"},
      {{"1\nevent: evil", "x\r\ndata: y", "z", {}}, "id: 1event: evil\nevent: xdata: y\ndata: z\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatEvent(c.e), c.want);
}

TEST(EventStreamTest, StartSendAndComment) {
  ResponseRecorder w;
  EventStream s(w, std::chrono::seconds(2));
  ASSERT_TRUE(s.Start().has_value());
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/event-stream");
  EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-cache");
  ASSERT_TRUE(s.Send({"", "ping", "{}", {}}).has_value());
  ASSERT_TRUE(s.Comment("keep-alive").has_value());
  ASSERT_TRUE(s.Retry(std::chrono::milliseconds(3000)).has_value());
  EXPECT_EQ(w.body(), "event: ping\ndata: {}\n\n: keep-alive\n\nretry: 3000\n\n");
  EXPECT_EQ(w.flushes(), 4);
}

// A writer that can neither flush nor move deadlines.
class PlainWriter : public ResponseWriter {
 public:
  Header& header() override { return h_; }
  void WriteHeader(int) override {}
  base::Status Write(std::string_view d) override {
    body += d;
    return base::Ok();
  }
  std::string body;

 private:
  Header h_;
};

TEST(EventStreamTest, NoWriteWithoutADeadline) {
  PlainWriter w;
  EventStream s(w, std::chrono::seconds(2));
  EXPECT_FALSE(s.Send({"1", "", "x", {}}).has_value());
  EXPECT_EQ(w.body, "");  // never written to
  EventStream no_deadline(w);
  EXPECT_FALSE(no_deadline.Send({"1", "", "x", {}}).has_value());  // cannot flush
}

TEST(JSONAnswerTest, WritesValueStatusAndType) {
  ResponseRecorder w;
  json::Value v = json::Value::MakeObject();
  v.object().Set("msg", json::Value("a<b"));
  v.object().Set("ok", json::Value(false));
  ASSERT_TRUE(WriteJSON(w, 409, v).has_value());
  EXPECT_EQ(w.status(), 409);
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "application/json");
  EXPECT_EQ(w.body(), "{\"msg\":\"a\\u003cb\",\"ok\":false}\n");

  ResponseRecorder typed;
  typed.header().Set("Content-Type", "application/json; charset=utf-8");
  ASSERT_TRUE(WriteJSON(typed, 200, json::Value(1)).has_value());
  EXPECT_EQ(typed.sent_header().Get("Content-Type"), "application/json; charset=utf-8");
}

}  // namespace
}  // namespace http
