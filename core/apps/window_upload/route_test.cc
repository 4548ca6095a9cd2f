// The large-arguments road through a window's session: the ticket the
// window asks for, the post of the bytes and the call they become, and
// every post that is refused (other origins, no ticket, a wrong, used,
// cancelled or stale one, too many bytes, no JSON object).
#include "core/apps/window_upload/route.h"

#include "core/apps/bridge/errors.h"
#include "core/apps/bridge/fixture_testing.h"
#include "lib/http/recorder.h"
#include "lib/json/reader.h"

namespace fernwick::windowupload {
namespace {

using appbridge::testing::BridgeTest;
using appbridge::testing::Page;
using appbridge::testing::Window;

constexpr char kHost[] = "notes.localhost:1212";
constexpr char kOrigin[] = "http://notes.localhost:1212";

class WindowUploadTest : public BridgeTest {
 protected:
  WindowUploadTest() {
    Register(*bridge_, [this] { return Now(); });
    // The call the bytes become: its arguments come back as its value.
    bridge_->Handle("files", [this](appbridge::AppSession& s, const appbridge::CallContext&, appbridge::AppCall& call,
                                    const pageapps::Frame& f) {
      {
        std::lock_guard lock(mu_);
        seen_.push_back(f);
      }
      s.OkJSON(call.id, f.args);
    });
    app_ = Install("yours", appbridge::testing::AppPage(R"(["files"])", "let n = 1;"));
  }
  std::shared_ptr<appbridge::AppSession> OpenLoaded(Window& w, const std::string& load = "1") {
    auto s = Open(app_, w);
    s->Frame(Page(load));
    return s;
  }
  // The window asks for a ticket for call key; the core's last answer.
  pageapps::Frame Ask(appbridge::AppSession& s, Window& w, const std::string& key, size_t limit = 1 << 20) {
    pageapps::Frame f;
    f.type = "upload";
    f.id = key;
    f.power = "files";
    f.method = "writeText";
    f.user = true;
    f.data = std::to_string(limit);
    s.Frame(f);
    pageapps::Frame last;
    for (const pageapps::Frame& got : w.Frames())
      if (got.type == "upload" && got.id == key) last = got;
    return last;
  }
  struct Posted {
    int status = 0;
    std::string code, message;
  };
  Posted Post(const std::string& ticket, std::string body, std::map<std::string, std::string> header = {}) {
    http::Request r = http::Request::Make("POST", std::string(kUploadPath), std::move(body));
    r.host = kHost;
    r.header.Set("Origin", kOrigin);
    r.header.Set("Sec-Fetch-Site", "same-origin");
    if (!ticket.empty()) r.header.Set(std::string(kTicketHeader), ticket);
    for (const auto& [k, v] : header) {
      if (v.empty()) {
        r.header.Del(k);
      } else {
        r.header.Set(k, v);
      }
    }
    http::ResponseRecorder w;
    EXPECT_TRUE(ServeUpload(*bridge_, app_.id, w, r, [this] { return Now(); }));
    Posted p{w.status(), "", ""};
    if (auto v = json::Read(w.body()); v && v->IsObject()) {
      p.code = std::string((*v)["code"].StringOr(""));
      p.message = std::string((*v)["message"].StringOr(""));
      EXPECT_FALSE((*v)["message"].StringOr("").empty());
      EXPECT_EQ(w.body().find(ticket.empty() ? "\x01" : ticket), std::string::npos) << "the ticket is never told back";
    }
    return p;
  }
  // The test's clock: it moves only when the test moves it.
  Clock::time_point Now() {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Pass(Clock::duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  std::vector<pageapps::Frame> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  pageapps::Record app_;
  std::mutex mu_;
  std::vector<pageapps::Frame> seen_;
  Clock::time_point now_{std::chrono::hours(1)};
};

TEST_F(WindowUploadTest, TheBytesPostedUnderTheTicketBecomeTheCallsArguments) {
  Window& w = NewWindow();
  auto s = OpenLoaded(w);
  const pageapps::Frame ticket = Ask(*s, w, "1.big");
  ASSERT_TRUE(ticket.ok);
  EXPECT_EQ(ticket.url, kUploadPath);
  ASSERT_EQ(ticket.name.size(), 32u);
  const std::string args = R"({"handle":"h1","text":")" + std::string(600 << 10, 'x') + "\"}";
  const Posted p = Post(ticket.name, args);
  EXPECT_EQ(p.status, 204);
  const pageapps::Frame reply = w.ReplyTo("1.big");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, args);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].method, "writeText");
  EXPECT_TRUE(Seen()[0].user);
  // Used once: the same ticket again places nothing.
  EXPECT_EQ(Post(ticket.name, args).status, 403);
  EXPECT_EQ(Seen().size(), 1u);
  // The next large call gets a ticket of its own.
  const pageapps::Frame next = Ask(*s, w, "1.next");
  ASSERT_TRUE(next.ok);
  EXPECT_NE(next.name, ticket.name);
}

TEST_F(WindowUploadTest, PostsThatAreNotTheWindowsOwnAreRefused) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> header;
    std::string ticket;  // "" the one asked for; "-" none
    std::string body;    // "" the arguments
    size_t limit = 1 << 20;
    int status;
    std::string code;
  };
  const std::string args = R"({"handle":"h1","text":"abc"})";
  const std::vector<Case> cases = {
      {"another origin", {{"Origin", "http://other.localhost:1212"}}, "", "", 1 << 20, 403, "permission_denied"},
      {"another port", {{"Origin", "http://notes.localhost:4545"}}, "", "", 1 << 20, 403, "permission_denied"},
      {"no origin", {{"Origin", ""}}, "", "", 1 << 20, 403, "permission_denied"},
      {"a cross-site fetch", {{"Sec-Fetch-Site", "cross-site"}}, "", "", 1 << 20, 403, "permission_denied"},
      {"no ticket", {}, "-", "", 1 << 20, 403, "permission_denied"},
      {"a wrong ticket", {}, std::string(32, 'a'), "", 1 << 20, 403, "permission_denied"},
      {"more bytes than the call may carry", {}, "", "", 8, 413, "too_large"},
      {"not a JSON object", {}, "", "[1,2]", 1 << 20, 400, "invalid"},
      {"JSON cut short", {}, "", R"({"text":"ab)", 1 << 20, 400, "invalid"},
      {"bytes that are not UTF-8", {}, "", "{\"text\":\"\xff\xfe\"}", 1 << 20, 400, "invalid"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window& w = NewWindow();
    auto s = OpenLoaded(w);
    const std::string key = "1.c" + std::to_string(n++);
    const pageapps::Frame ticket = Ask(*s, w, key, c.limit);
    ASSERT_TRUE(ticket.ok);
    const std::string given = c.ticket.empty() ? ticket.name : c.ticket == "-" ? "" : c.ticket;
    const Posted p = Post(given, c.body.empty() ? args : c.body, c.header);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.code, c.code);
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(w.Count("reply"), 0u);
  }
}

TEST_F(WindowUploadTest, ATicketIsForItsOwnWindowAndPageLoad) {
  Window& w = NewWindow();
  auto s = OpenLoaded(w);
  EXPECT_EQ(Ask(*s, w, "2.a").code, appbridge::kInvalid);  // not a call of this load
  const pageapps::Frame ticket = Ask(*s, w, "1.a");
  ASSERT_TRUE(ticket.ok);
  const pageapps::Frame busy = Ask(*s, w, "1.b");
  EXPECT_EQ(busy.code, appbridge::kBusy);
  EXPECT_FALSE(busy.message.empty());
  // A new page load: the old load's ticket is gone.
  s->Frame(Page("2"));
  EXPECT_EQ(Post(ticket.name, "{}").status, 403);
  // A window of another app never takes it.
  const pageapps::Frame fresh = Ask(*s, w, "2.a");
  ASSERT_TRUE(fresh.ok);
  http::Request r = http::Request::Make("POST", std::string(kUploadPath), "{}");
  r.host = kHost;
  r.header.Set("Origin", kOrigin);
  r.header.Set(std::string(kTicketHeader), fresh.name);
  http::ResponseRecorder rec;
  EXPECT_TRUE(ServeUpload(*bridge_, "another-app", rec, r, [this] { return Now(); }));
  EXPECT_EQ(rec.status(), 403);
  // Nor after its window went.
  s->Close();
  EXPECT_EQ(Post(fresh.name, "{}").status, 403);
  EXPECT_TRUE(Seen().empty());
}

TEST_F(WindowUploadTest, ATicketIsGoodForItsTenSecondsOnly) {
  Window& w = NewWindow();
  auto s = OpenLoaded(w);
  const pageapps::Frame ticket = Ask(*s, w, "1.a");
  ASSERT_TRUE(ticket.ok);
  Pass(kTicketLife);
  const Posted late = Post(ticket.name, "{}");
  EXPECT_EQ(late.status, 403);
  EXPECT_EQ(late.code, appbridge::kPermissionDenied);
  EXPECT_NE(late.message.find("expired"), std::string::npos) << late.message;
  // It holds the window no longer: the next call gets one, good until its end.
  const pageapps::Frame next = Ask(*s, w, "1.b");
  ASSERT_TRUE(next.ok);
  Pass(kTicketLife - std::chrono::milliseconds(1));
  EXPECT_EQ(Post(next.name, "{}").status, 204);
  EXPECT_TRUE(w.ReplyTo("1.b").ok);
  EXPECT_EQ(Seen().size(), 1u);
}

TEST_F(WindowUploadTest, ACancelledCallTakesNoBytes) {
  Window& w = NewWindow();
  auto s = OpenLoaded(w);
  const pageapps::Frame ticket = Ask(*s, w, "1.a");
  ASSERT_TRUE(ticket.ok);
  pageapps::Frame cancel;
  cancel.type = "upload";
  cancel.id = "1.a";
  cancel.name = "cancel";
  s->Frame(cancel);
  EXPECT_EQ(Post(ticket.name, "{}").status, 403);
  EXPECT_TRUE(Seen().empty());
  EXPECT_TRUE(Ask(*s, w, "1.b").ok);
}

TEST_F(WindowUploadTest, OnlyItsOwnPathIsServedAndOnlyByPost) {
  Window& w = NewWindow();
  auto s = OpenLoaded(w);
  http::Request other = http::Request::Make("POST", "/_/window-upload/x", "{}");
  http::ResponseRecorder rec;
  EXPECT_FALSE(ServeUpload(*bridge_, app_.id, rec, other));
  http::Request get = http::Request::Make("GET", std::string(kUploadPath));
  get.host = kHost;
  get.header.Set("Origin", kOrigin);
  http::ResponseRecorder got;
  EXPECT_TRUE(ServeUpload(*bridge_, app_.id, got, get));
  EXPECT_EQ(got.status(), 405);
}

}  // namespace
}  // namespace fernwick::windowupload
