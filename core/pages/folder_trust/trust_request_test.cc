#include "core/pages/folder_trust/trust_request.h"
#include "core/pages/server/server.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/pages/server/test_support.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/http/recorder.h"

namespace fernwick::server::folder_trust {
namespace {

using namespace std::chrono_literals;
using testing::CaseFlag;
using testing::ScopedEnv;
using testing::TempHome;

constexpr std::string_view kDenied = R"({"ok":false,"error":"denied"})";
constexpr std::string_view kOk = R"({"ok":true})";

// A runner whose hidden browser marks its requests "Wisp-Recalc-Source: hidden".
struct HiddenRunner : RecalcRunner {
  base::Status Recalculate(const base::Context&, const std::string&, const std::string&) override {
    return base::Ok();
  }
};

// A site server with its broker and trust state, called without a listener.
class TrustSite : public ::testing::Test {
 protected:
  void SetUp() override {
    log_path = home.Outside("fernwick.log");
    logger = *logging::Logger::New(log_path);
    reg = session::Manager::New(home.path());
    srv = Server::NewHosted(host, {}, reg, logger.get(), nullptr);
    srv->SetInternalDir(home.At("config"));
    srv->SetRecalcRunner(std::make_shared<HiddenRunner>());
    broker = read_access::Broker::New(reg, logger.get(), nullptr, RealClock());
  }
  void TearDown() override { broker->Shutdown(); }

  // Installs hooks: TrustRequest answers `approve` and counts its questions.
  void TrustHooks(Hooks hooks = {}) {
    hooks.TrustRequest = [this](const std::string& path, bool opened) {
      EXPECT_TRUE(opened);
      asked_paths.push_back(path);
      ++asked;
      if (during_question) during_question();
      return TrustAnswer{.address = "http://" + host + "/", .approved = approve.load(), .unasked = unasked.load()};
    };
    srv->SetHooks(std::move(hooks));
  }
  // Registers a document and answers its token.
  std::string Doc(std::string_view rel, session::Provenance via = session::ViaOpened) {
    auto f = reg->Register(home.Write(rel), via);
    EXPECT_TRUE(f.has_value());
    return f ? (*f)->Token() : "";
  }
  // POST /_/workspace-request/{token} with extra headers.
  http::ResponseRecorder Post(const std::string& token, std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto r = http::Request::Make("POST", "/_/workspace-request/" + token);
    r.host = host;
    r.header.Set("Host", host);
    for (const auto& [k, v] : headers) r.header.Set(k, v);
    r.SetPathValue("token", token);
    http::ResponseRecorder w;
    HandleTrustRequest(srv->site(), state, *broker, w, r);
    return w;
  }
  bool Logged(std::string_view line) {
    auto text = base::ReadFile(log_path);
    return text && base::Contains(*text, std::string(line) + "\n");
  }

  CaseFlag flag{false};
  TempHome home;
  ScopedEnv data_dir{"FERNWICK_APP_DATA_DIR", home.Outside("data").c_str()};
  std::string host = "notes.localhost:1212";
  std::string log_path;
  std::unique_ptr<logging::Logger> logger;
  std::shared_ptr<session::Manager> reg;
  std::unique_ptr<Server> srv;
  std::shared_ptr<read_access::Broker> broker;
  TrustState state;
  std::atomic<int> asked{0};
  std::vector<std::string> asked_paths;
  std::atomic<bool> approve{false};
  std::atomic<bool> unasked{false};
  std::function<void()> during_question;
};

void ExpectDenied(const http::ResponseRecorder& w) {
  EXPECT_EQ(w.status(), 403);
  EXPECT_EQ(w.body(), kDenied);
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "application/json");
  EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-store");
}

TEST_F(TrustSite, RefusalsAndAnswersBeforeAnyQuestion) {
  const std::string opened = Doc("notes/plan.fernwick");
  const std::string reached = Doc("shared/app.fernwick", session::ViaTrusted);
  bool live = false;

  // No TrustRequest hook: refused.
  srv->SetHooks(Hooks{});
  ExpectDenied(Post(opened));

  Hooks hooks;
  hooks.TrustedLive = [&](const std::string&) { return live; };
  TrustHooks(hooks);

  // A token no document has, and a page address that is not the token's.
  EXPECT_EQ(Post("no-such-token").status(), 401);
  EXPECT_EQ(Post(opened, {{"Document-URL", "http://" + host + "/notes/other.fernwick"}}).status(), 403);
  // The hidden recalculation browser gets the read-access refusal.
  auto hidden = Post(opened, {{"Wisp-Recalc-Source", "hidden"}});
  EXPECT_EQ(hidden.status(), 403);
  EXPECT_EQ(hidden.sent_header().Get("X-Fernwick-Error"), "read-access-required");

  // Reached only through a trusted folder: refused while the trust is not live.
  ExpectDenied(Post(reached));
  EXPECT_TRUE(Logged("Trust request refused for shared/app.fernwick: the user never opened this file"));
  // Already trusted and live: yes at once.
  live = true;
  for (const std::string& token : {reached, opened}) {
    auto w = Post(token);
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(w.body(), kOk);
    EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-store");
  }
  EXPECT_EQ(asked.load(), 0);

  // After shutdown the prompt never runs.
  live = false;
  broker->Shutdown();
  ExpectDenied(Post(opened));
  EXPECT_EQ(asked.load(), 0);
}

// Approval answers yes; a decline refuses the folder and everything below
// it without another question, but not its parent.
TEST_F(TrustSite, DeclineSuppressesTheFolderAndBelow) {
  TrustHooks();
  const std::string plan = Doc("work/proj/plan.fernwick");
  const std::string sibling = Doc("work/proj/other.fernwick");
  const std::string below = Doc("work/proj/sub/deep.fernwick");
  const std::string parent = Doc("work/top.fernwick");

  approve = true;
  auto yes = Post(plan);
  EXPECT_EQ(yes.status(), 200);
  EXPECT_EQ(yes.body(), kOk);
  approve = false;
  ExpectDenied(Post(plan));
  EXPECT_TRUE(Logged("Trust request denied for work/proj/plan.fernwick; folder suppressed for this session"));
  EXPECT_EQ(asked.load(), 2);
  ExpectDenied(Post(sibling));
  ExpectDenied(Post(below));
  EXPECT_EQ(asked.load(), 2);
  ExpectDenied(Post(parent));
  EXPECT_EQ(asked.load(), 3);
  EXPECT_EQ(asked_paths.back(), home.At("work/top.fernwick"));
}

// A question that could not be shown is refused like a decline, but
// remembers nothing: the next request from the folder is asked again.
TEST_F(TrustSite, AnUnaskedRequestSuppressesNothing) {
  TrustHooks();
  const std::string plan = Doc("work/plan.fernwick");
  unasked = true;
  ExpectDenied(Post(plan));
  EXPECT_TRUE(Logged("Trust request for work/plan.fernwick was not asked; the next request asks again"));
  EXPECT_FALSE(state.TrustDeniedCovers(home.At("work/plan.fernwick")));
  ExpectDenied(Post(plan));
  EXPECT_EQ(asked.load(), 2);
  unasked = false;
  approve = true;
  EXPECT_EQ(Post(plan).status(), 200);
  EXPECT_EQ(asked.load(), 3);
}

// Two requests from one folder are asked one after the other; when the
// first is declined the one waiting for the slot is refused unasked.
TEST_F(TrustSite, QueuedRequestFromADeclinedFolderIsNotAsked) {
  TrustHooks();
  const std::string a = Doc("pair/a.fernwick");
  const std::string b = Doc("pair/b.fernwick");
  std::future<http::ResponseRecorder> second;
  bool started = false;
  during_question = [&] {
    if (started) return;
    started = true;
    second = std::async(std::launch::async, [&] { return Post(b); });
    for (int i = 0; i < 10000 && broker->QueuedPrompts() != 1; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(broker->QueuedPrompts(), 1);
  };
  ExpectDenied(Post(a));
  ExpectDenied(second.get());
  EXPECT_EQ(asked.load(), 1);
}

TEST_F(TrustSite, WhichRequestsAutoRegister) {
  bool covers = true;
  Hooks hooks;
  hooks.Route = [](const std::string&) { return std::pair<std::string, bool>("", false); };
  hooks.TrustedCovers = [&](const std::string&) { return covers; };
  srv->SetHooks(hooks);
  struct Case {
    std::string rel;
    std::string dest;  // "-" for no Sec-Fetch-Dest header
    bool want;
  } cases[] = {
      {"t/app.fernwick", "-", true},
      {"t/APP.FERNWICK", "document", true},
      {"t/app.fernwick", "image", false},
      {"t/app.fernwick", "iframe", false},
      {"t/page.html", "document", false},
      {"t/app.fernwick.bak", "document", false},
      {"t/.hidden/app.fernwick", "document", false},
      {"config/app.fernwick", "document", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel + " " + c.dest);
    auto r = http::Request::Make("GET", "/" + c.rel);
    if (c.dest != "-") r.header.Set("Sec-Fetch-Dest", c.dest);
    EXPECT_EQ(ShouldAutoRegister(srv->site(), state, r, home.At(c.rel)), c.want);
  }
  EXPECT_EQ(state.AutoRegistered(), 2);
  covers = false;
  auto r = http::Request::Make("GET", "/t/app.fernwick");
  EXPECT_FALSE(ShouldAutoRegister(srv->site(), state, r, home.At("t/app.fernwick")));
  Hooks covering;
  covering.TrustedCovers = [](const std::string&) { return true; };
  srv->SetHooks(std::move(covering));  // no Route hook
  EXPECT_FALSE(ShouldAutoRegister(srv->site(), state, r, home.At("t/app.fernwick")));
  EXPECT_EQ(state.AutoRegistered(), 2);
}

TEST_F(TrustSite, AtMost256AutoRegistrations) {
  Hooks hooks;
  hooks.TrustedCovers = [](const std::string&) { return true; };
  hooks.Route = [](const std::string&) { return std::pair<std::string, bool>("", false); };
  srv->SetHooks(std::move(hooks));
  auto r = http::Request::Make("GET", "/t/app.fernwick");
  const std::string path = home.At("t/app.fernwick");
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(ShouldAutoRegister(srv->site(), state, r, path)) << i;
  EXPECT_FALSE(ShouldAutoRegister(srv->site(), state, r, path));
  EXPECT_EQ(state.AutoRegistered(), 256);
}

// The Route hook either registers the document here (served at once) or
// names another site (a redirect that carries the request's query).
TEST_F(TrustSite, AutoRegisterServesHereOrRedirects) {
  const std::string here = home.Write("t/here.fernwick");
  const std::string there = home.Write("t/there.fernwick");
  std::string address;
  Hooks hooks;
  hooks.Route = [&](const std::string& path) -> std::pair<std::string, bool> {
    if (address == "none") return {"", false};
    if (path == here) {
      EXPECT_TRUE(reg->Register(path, session::ViaTrusted).has_value());
      return {"http://notes.localhost:1212/t/here.fernwick", true};
    }
    return {address, true};
  };
  srv->SetHooks(std::move(hooks));

  auto served = [&](const std::string& target, const std::string& path) {
    auto r = http::Request::Make("GET", target);
    http::ResponseRecorder w;
    auto got = AutoRegister(srv->site(), w, r, path);
    return std::make_tuple(got, w.status(), w.sent_header().Get("Location"));
  };
  auto [doc, status, location] = served("/t/here.fernwick", here);
  ASSERT_TRUE(doc.file);
  EXPECT_EQ(doc.file->Path(), here);
  EXPECT_FALSE(doc.handled);
  EXPECT_EQ(location, "");

  struct Case {
    std::string address, target, location;
    bool handled;
  } cases[] = {
      {"http://other.localhost:1212/t/there.fernwick?a=1", "/t/there.fernwick?q=2",
       "http://other.localhost:1212/t/there.fernwick?q=2", true},
      {"http://other.localhost:1212/t/there.fernwick?a=1", "/t/there.fernwick",
       "http://other.localhost:1212/t/there.fernwick?a=1", true},
      {"http://[bad", "/t/there.fernwick", "", false},
      {"none", "/t/there.fernwick", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address + " " + c.target);
    address = c.address;
    auto [got, st, loc] = served(c.target, there);
    EXPECT_FALSE(got.file);
    EXPECT_EQ(got.handled, c.handled);
    EXPECT_EQ(loc, c.location);
    if (c.handled) {
      EXPECT_EQ(st, 302);
    }
  }
  EXPECT_FALSE(reg->LookupByPath(there));
}

}  // namespace
}  // namespace fernwick::server::folder_trust
