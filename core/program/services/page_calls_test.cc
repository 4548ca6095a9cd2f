// Page calls to background services over a stand-in service: the request
// forms, calls running apart from their request, the page's limits, the
// event stream, shutdown, and the caller answers kept in a real grants
// store.
#include "core/program/services/page_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "core/apps/bridge/errors.h"
#include "lib/base/file_util.h"

namespace fernwick::svchost {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPage = "/home/p/tools/page.html";

std::string Invalid() { return PageFail("invalid"); }

// A stand-in service manager: "echo" answers its args at once after one
// progress report, "wait" runs until released or cancelled (a cancel may
// be ignored for a while to stand for a slow service).
struct Fake {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  std::chrono::milliseconds ignore_cancel{0};
  std::vector<svcrun::Duration> limits;
  std::vector<svcrun::CallerInfo> callers;
  std::atomic<int> asked{0};
  std::vector<confirm::Ask> questions;
  std::string choice = "allow-file";
  std::vector<std::string> logs;
  // Activity lines as "<kind> <power> <root>": written at once (log_app),
  // queued (log_call).
  std::vector<std::string> written, queued;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  bool shared = false;
  FolderOrigin folder;
  std::function<void()> throw_in_lookup;

  void Release() {
    std::lock_guard lk(mu);
    released = true;
    cv.notify_all();
  }
};

PageTarget Target(const std::string& name) {
  PageTarget t{.service_id = "id-" + name, .app_name = "Notes app", .summary = "Keeps notes."};
  t.spec.name = name;
  t.spec.ops["echo"] = pageapps::OpSpec{.label = "Echo", .args = {{"n", pageapps::ArgSchema{.type = "number"}}}};
  t.spec.ops["wait"] = pageapps::OpSpec{.label = "Wait", .args = {{"n", pageapps::ArgSchema{.type = "number"}}}};
  return t;
}

class PageCalls : public ::testing::Test {
 protected:
  void SetUp() override { grants_ = svcgrants::Store::Open(dir_.path()); }

  std::unique_ptr<PageServices> Make() {
    PageServiceDeps d;
    d.grants = [this] { return grants_.get(); };
    d.service_for = [this](const std::string& name) -> std::expected<PageTarget, PageRefusal> {
      if (f_.throw_in_lookup) f_.throw_in_lookup();
      if (name != "notes" && name != "mail") return std::unexpected(PageRefusal{"service_not_installed", ""});
      return Target(name);
    };
    d.call = [this](const base::Context& ctx, const PageTarget&, const std::string& op, std::string args,
                    const svcrun::CallerInfo& caller, svcrun::Duration limit,
                    std::function<void(std::string_view)> progress) -> base::Result<std::string> {
      {
        std::lock_guard lk(f_.mu);
        f_.limits.push_back(limit);
        f_.callers.push_back(caller);
      }
      if (op == "echo") {
        progress(R"({"half":true})");
        return args;
      }
      std::unique_lock lk(f_.mu);
      while (!f_.released && !ctx.Done()) f_.cv.wait_for(lk, 5ms);
      if (!f_.released) {
        lk.unlock();
        std::this_thread::sleep_for(f_.ignore_cancel);
        return std::unexpected(svcrun::ServiceError("cancelled", "The call was stopped."));
      }
      return std::string();
    };
    d.folder_origin = [this](const pagecall::Ref&, const std::string&) { return f_.folder; };
    d.shared_trusted_address = [this](const pagecall::Ref&, const std::string&) { return f_.shared; };
    d.installed = [](const std::string&) { return true; };
    d.ask = [this](const base::Context&, const confirm::Ask& q) -> base::Result<confirm::Reply> {
      f_.asked++;
      {
        std::lock_guard lk(f_.mu);
        f_.questions.push_back(q);
      }
      return confirm::Reply{f_.choice, "q1"};
    };
    d.log = [this](const std::string& line) {
      std::lock_guard lk(f_.mu);
      f_.logs.push_back(line);
    };
    d.now = [this] {
      std::lock_guard lk(f_.mu);
      return f_.now;
    };
    auto line = [this](std::vector<std::string> Fake::*to) {
      return [this, to](const std::string&, pageapps::Activity e) {
        std::lock_guard lk(f_.mu);
        (f_.*to).push_back(e.kind + " " + e.power + " " + e.root);
      };
    };
    d.log_app = line(&Fake::written);
    d.log_call = line(&Fake::queued);
    return std::make_unique<PageServices>(std::move(d));
  }
  void Advance(std::chrono::seconds s) {
    std::lock_guard lk(f_.mu);
    f_.now += s;
  }

  std::pair<int, std::string> Send(PageServices& s, const std::string& body, std::string_view page = kPage) {
    return s.Call(base::Background(), pagecall::Ref{std::string(page), "", "http://x/page.html", true}, body);
  }
  std::string Invoke(PageServices& s, const std::string& id, const std::string& op = "echo",
                     const std::string& service = "notes", std::string_view page = kPage,
                     const std::string& extra = "") {
    return Send(s, fmt::format(R"({{"type":"invoke","id":"{}","service":"{}","op":"{}","args":{{"n":1}}{}}})", id,
                               service, op, extra),
                page)
        .second;
  }
  std::string Result(PageServices& s, const std::string& id, std::string_view page = kPage) {
    return Send(s, fmt::format(R"({{"type":"result","id":"{}"}})", id), page).second;
  }
  std::string Final(PageServices& s, const std::string& id, std::string_view page = kPage) {
    for (int i = 0; i < 500; i++) {
      std::string r = Result(s, id, page);
      if (r != R"({"ok":false,"code":"running"})") return r;
      std::this_thread::sleep_for(10ms);
    }
    return "still running";
  }
  // A stream of the page, read until it ends; *seen counts its lines.
  std::future<std::vector<std::string>> Stream(PageServices& s, base::Context ctx, std::atomic<size_t>* seen = nullptr,
                                               std::string_view page = kPage) {
    auto opened = std::make_shared<std::promise<void>>();
    auto f = std::async(std::launch::async, [&s, ctx, page, opened, seen] {
      std::vector<std::string> lines;
      s.Events(ctx, pagecall::Ref{std::string(page), "", "", true}, [&](std::string_view l) {
        lines.emplace_back(l);
        if (seen) seen->store(lines.size());
        if (lines.size() == 1) opened->set_value();
        return true;
      });
      return lines;
    });
    opened->get_future().wait();
    return f;
  }
  static void WaitFor(const std::atomic<size_t>& seen, size_t n) {
    for (int i = 0; i < 500 && seen.load() < n; i++) std::this_thread::sleep_for(10ms);
  }

  base::ScopedTempDir dir_;
  std::unique_ptr<svcgrants::Store> grants_;
  Fake f_;
};

TEST_F(PageCalls, RequestFormsAndUnknownCalls) {
  auto s = Make();
  struct Case {
    std::string body;
    int status;
    std::string reply;
  } cases[] = {
      {"not json", 400, Invalid()},
      {"[]", 400, Invalid()},
      {R"({"type":"run"})", 400, Invalid()},
      {R"({"type":7})", 400, Invalid()},
      {R"({"type":"invoke","timeoutMs":1.5})", 400, Invalid()},
      {R"({"type":"invoke","id":"00112233445566a","service":"notes","op":"echo"})", 200, Invalid()},
      {R"({"type":"invoke","id":"00112233445566AA","service":"notes","op":"echo"})", 200, Invalid()},
      {R"({"type":"invoke","id":"00112233445566aa","service":"notes","op":"format"})", 200, PageFail("unknown_op")},
      {R"({"type":"result","id":"00112233445566aa"})", 200, R"({"ok":false,"code":"unknown_call"})"},
      {R"({"type":"cancel","id":"00112233445566aa"})", 200, R"({"ok":false,"code":"unknown_call"})"},
      {R"({"type":"describe","service":"notes"})", 200,
       R"({"ok":true,"value":{"name":"notes","ops":["echo","wait"],"summary":"Keeps notes."}})"},
  };
  for (const Case& c : cases) {
    auto [status, reply] = Send(*s, c.body);
    EXPECT_EQ(status, c.status) << c.body;
    EXPECT_EQ(reply, c.reply) << c.body;
  }
  const std::string big = fmt::format(R"({{"type":"invoke","id":"00112233445566aa","service":"notes","op":"echo","args":"{}"}})",
                                      std::string(kMaxPageCallArgs, 'x'));
  EXPECT_EQ(Send(*s, big).second, PageFail("too_large"));
  EXPECT_EQ(f_.asked.load(), 0) << "no question for a call refused before it";
}

TEST_F(PageCalls, ACallRunsApartFromItsRequestAndEveryStreamHearsIt) {
  auto s = Make();
  base::Context tab = base::WithCancel(base::Background());
  std::atomic<size_t> seen{0};
  auto stream = Stream(*s, tab, &seen);
  EXPECT_EQ(Invoke(*s, "00112233445566aa"), R"({"ok":true,"value":{"id":"00112233445566aa"}})");
  EXPECT_EQ(Final(*s, "00112233445566aa"), R"({"ok":true,"value":{"n":1}})");
  EXPECT_EQ(Invoke(*s, "00112233445566aa"), Invalid()) << "the id is kept while the result is";
  EXPECT_EQ(Invoke(*s, "00112233445566ab", "wait"), R"({"ok":true,"value":{"id":"00112233445566ab"}})");
  EXPECT_EQ(Result(*s, "00112233445566ab"), R"({"ok":false,"code":"running"})");
  EXPECT_EQ(Send(*s, R"({"type":"cancel","id":"00112233445566ab"})").second, R"({"ok":true,"value":null})");
  EXPECT_EQ(Final(*s, "00112233445566ab"),
            R"({"ok":false,"code":"cancelled","message":"The call was stopped."})");
  WaitFor(seen, 4);  // a result is readable a moment before its event goes out
  tab.Cancel();
  const std::vector<std::string> lines = stream.get();
  const std::vector<std::string> want = {
      R"({"type":"hello"})",
      R"({"type":"progress","id":"00112233445566aa","data":{"half":true}})",
      R"({"type":"result","id":"00112233445566aa","ok":true,"value":{"n":1}})",
      R"({"type":"result","id":"00112233445566ab","ok":false,"code":"cancelled","message":"The call was stopped."})",
  };
  EXPECT_EQ(lines, want);
  ASSERT_EQ(f_.callers.size(), 2u);
  // Each call's line is queued, not written on the request's thread.
  EXPECT_EQ(f_.queued, (std::vector<std::string>{"service-call echo page.html", "service-call wait page.html"}));
  EXPECT_TRUE(std::none_of(f_.written.begin(), f_.written.end(),
                           [](const std::string& l) { return l.starts_with("service-call"); }));
  EXPECT_EQ(f_.callers[0].kind, "page");
  EXPECT_EQ(f_.callers[0].label, "page.html");
  EXPECT_EQ(f_.callers[0].origin, "file:" + std::string(kPage));
  // Five minutes after its end the call is dropped and its id free again.
  Advance(301s);
  EXPECT_EQ(Result(*s, "00112233445566aa"), R"({"ok":false,"code":"unknown_call"})");
  EXPECT_EQ(Invoke(*s, "00112233445566aa"), R"({"ok":true,"value":{"id":"00112233445566aa"}})");
}

TEST_F(PageCalls, FourRunningCallsAPageAndSixtyCallsAMinuteOfOneService) {
  auto s = Make();
  // Four running calls to two services fill the page; another page still calls.
  for (int i = 0; i < 4; i++)
    ASSERT_NE(Invoke(*s, fmt::format("a00000000000000{}", i), "wait", i % 2 ? "mail" : "notes").find("\"ok\":true"),
              std::string::npos);
  EXPECT_EQ(Invoke(*s, "a000000000000004", "echo", "mail"), PageFail("busy"));
  EXPECT_NE(Invoke(*s, "b000000000000000", "echo", "notes", "/home/p/other.html").find("\"ok\":true"),
            std::string::npos);
  f_.Release();
  for (int i = 0; i < 4; i++) Final(*s, fmt::format("a00000000000000{}", i));

  // 58 more calls of notes from the page in the same minute (two of the
  // waits were its), then refused.
  for (int i = 0; i < 58; i++) {
    const std::string id = fmt::format("c{:015x}", i);
    ASSERT_EQ(Invoke(*s, id), fmt::format(R"({{"ok":true,"value":{{"id":"{}"}}}})", id)) << i;
    Final(*s, id);
  }
  EXPECT_EQ(Invoke(*s, "d000000000000000"), PageFail("rate_limited"));
  EXPECT_NE(PageFail("rate_limited").find("reached 60 Ask AI requests"), std::string::npos);
  EXPECT_NE(Invoke(*s, "d000000000000001", "echo", "mail").find("\"ok\":true"), std::string::npos)
      << "the window is per service";
  Advance(60s);
  EXPECT_NE(Invoke(*s, "d000000000000002").find("\"ok\":true"), std::string::npos);
}

TEST_F(PageCalls, TheTimeLimitIsTheOpsOwnOrAtMostFifteenMinutes) {
  auto s = Make();
  const std::pair<std::string, svcrun::Duration> cases[] = {
      {"", svcrun::Duration{}},
      {R"(,"timeoutMs":0)", svcrun::Duration{}},
      {R"(,"timeoutMs":-5)", svcrun::Duration{}},
      {R"(,"timeoutMs":1500)", 1500ms},
      {R"(,"timeoutMs":2000000)", 900s},
      {R"(,"timeoutMs":9223372036854775807)", 900s},
  };
  int n = 0;
  for (const auto& [extra, limit] : cases) {
    const std::string id = fmt::format("e{:015x}", n++);
    ASSERT_NE(Invoke(*s, id, "echo", "notes", kPage, extra).find("\"ok\":true"), std::string::npos) << extra;
    Final(*s, id);
    std::lock_guard lk(f_.mu);
    EXPECT_EQ(f_.limits.back(), limit) << extra;
  }
}

TEST_F(PageCalls, AFailureInsideTheHookIsAnsweredWithJSON) {
  auto s = Make();
  f_.throw_in_lookup = [] { throw std::runtime_error("boom"); };
  auto [status, reply] = Send(*s, R"({"type":"describe","service":"notes"})");
  EXPECT_EQ(status, 500);
  EXPECT_EQ(reply, PageFail("io_error"));
  EXPECT_NE(reply.find(R"("message":"Reading or writing)"), std::string::npos) << reply;
  ASSERT_FALSE(f_.logs.empty());
  EXPECT_EQ(f_.logs.back(), "Service call: boom");
}

TEST_F(PageCalls, ShutdownRefusesInvokesAndEndsStreamsAfterWhatTheyHold) {
  auto s = Make();
  f_.ignore_cancel = 300ms;
  ASSERT_NE(Invoke(*s, "f000000000000000").find("\"ok\":true"), std::string::npos);
  Final(*s, "f000000000000000");
  ASSERT_NE(Invoke(*s, "f000000000000001", "wait").find("\"ok\":true"), std::string::npos);
  auto stream = Stream(*s, base::Background());
  const auto began = std::chrono::steady_clock::now();
  auto closed = std::async(std::launch::async, [&] { s->Close(); });
  std::this_thread::sleep_for(50ms);
  // While the slow call ends, describe, cancel and result still answer.
  EXPECT_EQ(Invoke(*s, "f000000000000002"), PageFail("host_stopped"));
  EXPECT_NE(Send(*s, R"({"type":"describe","service":"notes"})").second.find("\"ok\":true"), std::string::npos);
  EXPECT_EQ(Result(*s, "f000000000000000"), R"({"ok":true,"value":{"n":1}})");
  EXPECT_EQ(Send(*s, R"({"type":"cancel","id":"f000000000000001"})").second, R"({"ok":true,"value":null})");
  closed.get();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s) << "the wait ends with the last call";
  const std::vector<std::string> lines = stream.get();
  ASSERT_EQ(lines.size(), 2u) << "the stream ends after the queued result";
  EXPECT_EQ(lines[1],
            R"({"type":"result","id":"f000000000000001","ok":false,"code":"cancelled","message":"The call was stopped."})");
  s->Close();  // a second close does nothing
}

TEST_F(PageCalls, AStreamThatFallsBehindIsToldSoAndEnds) {
  auto s = Make();
  std::promise<void> hold, opened;
  std::shared_future<void> held = hold.get_future().share();
  auto stream = std::async(std::launch::async, [&] {
    std::vector<std::string> lines;
    s->Events(base::Background(), pagecall::Ref{std::string(kPage), "", "", true}, [&](std::string_view l) {
      lines.emplace_back(l);
      if (lines.size() == 1) {
        opened.set_value();
        held.wait();
      }
      return true;
    });
    return lines;
  });
  opened.get_future().wait();
  // The stream is stuck sending hello: 129 calls give 258 events.
  for (int i = 0; i < 129; i++) {
    const std::string id = fmt::format("{:016x}", i);
    ASSERT_NE(Invoke(*s, id, "echo", "notes", kPage).find("\"ok\":true"), std::string::npos) << i;
    Final(*s, id);
    Advance(1s);  // keeps the rate window open
  }
  hold.set_value();
  const std::vector<std::string> lines = stream.get();
  ASSERT_EQ(lines.size(), 1u + kServiceEventQueue + 1);
  EXPECT_EQ(lines.back(), R"({"type":"lagged"})");
}

TEST_F(PageCalls, TheFirstInvokeAsksAndTheAnswerIsKept) {
  auto s = Make();
  f_.folder = {"/home/p/tools", true};
  f_.choice = "allow-folder";
  ASSERT_NE(Invoke(*s, "1000000000000000").find("\"ok\":true"), std::string::npos);
  ASSERT_EQ(f_.asked.load(), 1);
  const confirm::Ask& q = f_.questions[0];
  EXPECT_EQ(q.kind, "serviceCaller");
  EXPECT_TRUE(q.raise);
  EXPECT_EQ(q.document, kPage);
  EXPECT_EQ(q.detail, "Notes app");
  EXPECT_EQ(q.service_name, "notes");
  EXPECT_EQ(q.service_summary, "Keeps notes.");
  EXPECT_EQ(q.service_ops, (std::vector<std::string>{"Echo", "Wait"}));
  EXPECT_EQ(q.answers, (std::vector<std::string>{"deny", "never", "allow-file", "allow-folder"}));
  EXPECT_EQ(q.folder, "tools");
  EXPECT_EQ(q.path, "/home/p/tools");
  auto rows = grants_->List();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].caller_origin, "folder:/home/p/tools");
  EXPECT_EQ(rows[0].caller_label, "tools");
  EXPECT_TRUE(rows[0].recursive);
  EXPECT_EQ(rows[0].answer, "allow");
  // The folder's answer covers a page below it, unasked; another service asks.
  ASSERT_NE(Invoke(*s, "1000000000000001", "echo", "notes", "/home/p/tools/sub/b.html").find("\"ok\":true"),
            std::string::npos);
  EXPECT_EQ(f_.asked.load(), 1);
  f_.choice = "never";
  EXPECT_EQ(Invoke(*s, "1000000000000002", "echo", "mail"), PageFail("never", kNeverCallerText));
  EXPECT_EQ(Invoke(*s, "1000000000000003", "echo", "mail"), PageFail("never", kNeverCallerText));
  EXPECT_EQ(f_.asked.load(), 2);
  EXPECT_EQ(Send(*s, R"({"type":"describe","service":"mail"})").second, PageFail("never"));
  auto never = grants_->Get("id-mail", "file:" + std::string(kPage));
  ASSERT_TRUE(never);
  EXPECT_EQ(never->answer, "never");
  EXPECT_FALSE(never->recursive);
}

TEST_F(PageCalls, ADenialKeepsThePageQuietForAMinute) {
  auto s = Make();
  f_.choice = "deny";
  EXPECT_EQ(Invoke(*s, "2000000000000000"), PageFail("caller_denied"));
  EXPECT_EQ(f_.questions.back().answers, (std::vector<std::string>{"deny", "never", "allow-file"}));
  EXPECT_EQ(Invoke(*s, "2000000000000001"), PageFail("caller_denied"));
  EXPECT_EQ(f_.asked.load(), 1);
  Advance(61s);
  f_.choice = "allow-file";
  EXPECT_NE(Invoke(*s, "2000000000000002").find("\"ok\":true"), std::string::npos);
  EXPECT_EQ(f_.asked.load(), 2);
  EXPECT_TRUE(grants_->Get("id-notes", "file:" + std::string(kPage)));
  EXPECT_TRUE(grants_->List().size() == 1 && grants_->List()[0].caller_label == "page.html");
}

TEST_F(PageCalls, ASharedTrustedAddressNeedsNoAnswer) {
  auto s = Make();
  f_.shared = true;
  EXPECT_NE(Invoke(*s, "3000000000000000").find("\"ok\":true"), std::string::npos);
  EXPECT_EQ(f_.asked.load(), 0);
  EXPECT_TRUE(grants_->List().empty());
}

TEST_F(PageCalls, ARemovedAnswerCancelsTheCallsItCovered) {
  struct Case {
    std::string origin;
    bool recursive;
    std::vector<bool> cancelled;  // of the pages below, in order
  } cases[] = {
      {"folder:/home/p/tools", true, {true, true, false, false}},
      {"folder:/home/p/tools/", false, {true, false, false, false}},
      {"file:/home/p/tools/sub/b.html", false, {false, true, false, false}},
      {"app:someapp", false, {false, false, false, false}},
  };
  const std::string pages[] = {"/home/p/tools/a.html", "/home/p/tools/sub/b.html", "/home/p/toolsx/c.html",
                               "/home/p/d.html"};
  f_.shared = true;  // no questions
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    auto s = Make();
    for (const std::string& p : pages) ASSERT_NE(Invoke(*s, "4000000000000000", "wait", "notes", p).find("\"ok\":true"), std::string::npos);
    s->CancelCallsForGrant("id-mail", c.origin, c.recursive);  // another service's answer
    s->CancelCallsForGrant("id-notes", c.origin, c.recursive);
    std::this_thread::sleep_for(50ms);
    for (size_t i = 0; i < std::size(pages); i++) {
      EXPECT_EQ(Result(*s, "4000000000000000", pages[i]) != R"({"ok":false,"code":"running"})", c.cancelled[i])
          << pages[i];
      EXPECT_EQ(s->HasActiveCallsFor(pages[i]), !c.cancelled[i]);
    }
    f_.Release();
    s.reset();
    std::lock_guard lk(f_.mu);
    f_.released = false;
  }
}

}  // namespace
}  // namespace fernwick::svchost
