#include "core/data/recalc/cdp_conn.h"

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/chan.h"
#include "lib/json/reader.h"

namespace fernwick::recalc {
namespace {

using namespace std::chrono_literals;

// The test plays the browser on the other ends of the two pipes.
class Pipe : public ::testing::Test {
 protected:
  void SetUp() override {
    int a[2], b[2];
    ASSERT_EQ(::pipe2(a, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(b, O_CLOEXEC), 0);
    browser_in_ = a[0];
    browser_out_ = b[1];
    conn_ = std::make_unique<CdpConn>(b[0], a[1], [this](const CdpMsg& m) { (void)events_.TrySend(m); });
  }
  void TearDown() override {
    conn_.reset();
    if (browser_in_ >= 0) ::close(browser_in_);
    if (browser_out_ >= 0) ::close(browser_out_);
  }
  // Writes raw bytes as the browser.
  void Send(std::string_view bytes) { ASSERT_EQ(::write(browser_out_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Reads one zero-ended frame the connection wrote.
  json::Value Command() {
    std::string frame;
    char c;
    while (::read(browser_in_, &c, 1) == 1 && c != '\0') frame += c;
    auto v = json::Read(frame);
    EXPECT_TRUE(v) << frame;
    return v ? *v : json::Value();
  }
  // Runs Call on a thread of its own.
  std::future<base::Result<json::Value>> CallAsync(std::string method, base::Context ctx = base::Background()) {
    return std::async(std::launch::async, [this, method, ctx] { return conn_->Call(ctx, "S1", method); });
  }

  int browser_in_ = -1, browser_out_ = -1;
  base::Chan<CdpMsg> events_{16};
  std::unique_ptr<CdpConn> conn_;
};

TEST_F(Pipe, CommandsAreMatchedByIdAcrossSplitAndJoinedFrames) {
  auto first = CallAsync("Page.enable");
  json::Value c1 = Command();
  EXPECT_EQ(c1["id"].IntOr(0), 1);
  EXPECT_EQ(c1["method"].StringOr(""), "Page.enable");
  EXPECT_EQ(c1["sessionId"].StringOr(""), "S1");
  EXPECT_EQ(c1.Find("params"), nullptr);
  auto second = CallAsync("Runtime.enable");
  EXPECT_EQ(Command()["id"].IntOr(0), 2);

  // The second answer first, split over three writes; then an event, an
  // answer nobody waits for, an undecodable frame and the first answer in
  // one write.
  Send(R"({"id":2,"res)");
  Send(R"(ult":{"x":)");
  Send(std::string(R"(2}})") + '\0');
  auto r2 = second.get();
  ASSERT_TRUE(r2) << r2.error().message();
  EXPECT_EQ((*r2)["x"].IntOr(0), 2);
  Send(std::string(R"({"method":"Page.loadEventFired","sessionId":"S1","params":{"t":1}})") + '\0' +
       R"({"id":77,"result":{}})" + '\0' + "{not json" + '\0' + '\0' + R"({"id":1,"result":{"x":1}})" + '\0');
  auto r1 = first.get();
  ASSERT_TRUE(r1);
  EXPECT_EQ((*r1)["x"].IntOr(0), 1);
  auto ev = events_.RecvFor(10s);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->method, "Page.loadEventFired");
  EXPECT_EQ(ev->session_id, "S1");
  EXPECT_EQ(ev->params["t"].IntOr(0), 1);
  EXPECT_FALSE(events_.TryRecv());  // the stray answer and the broken frame were dropped
}

TEST_F(Pipe, AnErrorAnswerNamesTheMethodAndKeepsTheCdpError) {
  auto call = std::async(std::launch::async, [this] {
    return conn_->Call(base::Background(), "S1", "Page.navigate", json::Value(json::Object{{"url", "x"}}));
  });
  json::Value c = Command();
  EXPECT_EQ(c["params"]["url"].StringOr(""), "x");
  Send(std::string(R"({"id":1,"error":{"code":-32000,"message":"Cannot navigate to invalid URL"}})") + '\0');
  auto r = call.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cdp Page.navigate: cdp error -32000: Cannot navigate to invalid URL");
  const base::Error* cause = r.error().cause();
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->message(), "cdp error -32000: Cannot navigate to invalid URL");
  EXPECT_EQ(cause->code(), kCdpErrorCode);
}

TEST_F(Pipe, ABrowserExitingMidCallFailsItAtOnce) {
  auto call = CallAsync("Runtime.evaluate");
  (void)Command();
  ::close(browser_out_);  // the browser is gone: end of its output
  browser_out_ = -1;
  auto r = call.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cdp pipe closed");
  EXPECT_TRUE(conn_->IsClosed());
  EXPECT_TRUE(conn_->Finished().Done());
  auto later = conn_->Call(base::Background(), "", "Page.enable");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message(), "cdp pipe closed");
  conn_->SendAsync("", "Page.enable");  // nothing, no failure
}

TEST_F(Pipe, ALastFrameArrivingWithTheEndIsStillHandled) {
  auto call = CallAsync("Page.enable");
  (void)Command();
  Send(std::string(R"({"id":1,"result":{"ok":true}})") + '\0');
  ::close(browser_out_);
  browser_out_ = -1;
  auto r = call.get();
  ASSERT_TRUE(r);
  EXPECT_TRUE((*r)["ok"].BoolOr(false));
}

TEST_F(Pipe, AnEndedContextGivesUpAndTheLateAnswerIsDropped) {
  base::Context ctx = base::WithCancel(base::Background());
  auto call = CallAsync("Runtime.evaluate", ctx);
  (void)Command();
  ctx.Cancel();
  auto r = call.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kCanceled));
  Send(std::string(R"({"id":1,"result":{}})") + '\0');
  // The connection still works for the next command.
  auto next = CallAsync("Page.enable");
  EXPECT_EQ(Command()["id"].IntOr(0), 2);
  Send(std::string(R"({"id":2,"result":{}})") + '\0');
  EXPECT_TRUE(next.get());
}

TEST_F(Pipe, AWriteToAGoneBrowserClosesTheConnection) {
  ::close(browser_in_);
  browser_in_ = -1;
  auto r = conn_->Call(base::Background(), "", "Page.enable");
  ASSERT_FALSE(r);
  EXPECT_TRUE(conn_->IsClosed());
}

}  // namespace
}  // namespace fernwick::recalc
