// The page helper bus mounted on a single-file site: the caller guard, the
// site's error answers, targets by page address and by program path, and
// the retired-helper note reaching the hooks.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "core/pages/tabs/live_recorder.h"
#include "core/pages/server/mounted_site.h"
#include "core/agents/bus/core.h"

namespace fernwick::server {
namespace {

using testing::ConnectLoopback;
using testing::MountedSite;
using testing::RawRequest;
using testing::SendAll;

TEST_F(MountedSite, WireBusOnASingleFileSite) {
  std::atomic<int> retired{0};
  Hooks hooks;
  hooks.RetiredHelperAsked = [&] { ++retired; };
  srv->SetHooks(hooks);
  auto doc = Open("notes/doc.html", "<html><body>x</body></html>");
  const std::string path = doc->Path();
  const std::string page_url = "http://" + host + "/notes/doc.html";

  std::string other = fmt::format("http://other.localhost:{}", port);
  for (auto [method, target] : {std::pair{"GET", "/_/wire/subscribe"}, std::pair{"POST", "/_/wire/send"},
                                std::pair{"GET", "/_/wire/runs/r/files/1"}}) {
    auto a = RawRequest(port, method, target, {{"Host", host}, {"Origin", other}});
    EXPECT_EQ(a.status, 403) << target;
    EXPECT_EQ(a.body, "Forbidden\n") << target;
  }
  // Fetch metadata other than "same-origin" is a page of another site (or
  // none at all), refused whatever its Origin says; no metadata and no
  // Origin is a helper program (below).
  for (const char* site : {"cross-site", "same-site", "none"}) {
    auto refused = RawRequest(port, "POST", "/_/wire/send",
                              {{"Host", host}, {"Sec-Fetch-Site", site}, {"Origin", "http://" + host}});
    EXPECT_EQ(refused.status, 403) << site;
  }
  auto foreign = RawRequest(port, "POST", "/_/wire/send",
                            {{"Host", host}, {"Sec-Fetch-Site", "same-origin"}, {"Origin", other}});
  EXPECT_EQ(foreign.status, 403);

  auto plain = RawRequest(port, "POST", "/_/wire/send", {{"Host", host}, {"Content-Type", "text/plain"}}, "{}");
  EXPECT_EQ(plain.status, 415);
  EXPECT_EQ(plain.body,
            "{\"code\":\"unsupported-type\",\"error\":\"expected application/json\",\"msg\":\"expected "
            "application/json\",\"ok\":false}\n");

  auto program = [&](const std::string& body) {
    return RawRequest(port, "POST", "/_/wire/send", {{"Host", host}, {"Content-Type", "application/json"}}, body);
  };
  auto sent = program(R"({"type":"wire/status","id":"a","file":")" + path + "\"}");
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(sent.body, "{\"delivered\":0,\"observers\":0,\"ok\":true}\n");
  for (std::string file : {home.Outside("x.html"), home.At("notes/unregistered.html"), std::string("notes/doc.html"),
                           home.At("notes/doc.html\\u0000")}) {
    auto a = program(R"({"type":"wire/status","id":"a","file":")" + file + "\"}");
    EXPECT_EQ(a.status, 404) << file;
    EXPECT_EQ(a.body, "{\"code\":\"not-found\",\"error\":\"unknown file\",\"msg\":\"unknown file\",\"ok\":false}\n");
  }
  EXPECT_EQ(program(R"({"type":"wire/status","id":"a","file":")" + home.At("notes/../notes/doc.html") + "\"}").status,
            200);

  auto page = RawRequest(port, "POST", "/_/wire/send",
                         {{"Host", host},
                          {"Origin", "http://" + host},
                          {"Sec-Fetch-Site", "same-origin"},
                          {"Page-URL", page_url},
                          {"Content-Type", "application/json"}},
                         R"({"type":"wire/request","id":"q","helper":"summarise"})");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("\"refused\":{\"code\":\"programs_unavailable\""), std::string::npos) << page.body;
  EXPECT_EQ(retired.load(), 1);
  // A retired helper with the wrong save token is refused; with the right
  // one it is answered.
  auto retired_send = [&](const std::string& token) {
    return RawRequest(port, "POST", "/_/wire/send",
                      {{"Host", host},
                       {"Sec-Fetch-Site", "same-origin"},
                       {"Page-URL", page_url},
                       {"Save-Token", token},
                       {"Content-Type", "application/json"}},
                      R"({"type":"wire/request","id":"p","helper":"programs"})");
  };
  EXPECT_EQ(retired_send("nope").status, 403);
  auto ok = retired_send(doc->Token());
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"delivered\":1,\"observers\":0,\"ok\":true}\n");
  // Run files: the token first, then the store.
  const std::string run = std::string(32, 'a');
  auto run_file = [&](const std::string& token, const std::string& id) {
    return RawRequest(port, "GET", "/_/wire/runs/" + run + "/files/" + id + "?file=" + path,
                      {{"Host", host}, {"Save-Token", token}});
  };
  auto no_token = run_file("nope", "out");
  EXPECT_EQ(no_token.status, 403);
  EXPECT_EQ(no_token.body, "{\"code\":\"forbidden\",\"error\":\"invalid token\",\"msg\":\"invalid token\",\"ok\":false}\n");
  auto missing = run_file(doc->Token(), "out");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body,
            "{\"code\":\"not-found\",\"error\":\"no such run file\",\"msg\":\"no such run file\",\"ok\":false}\n");
  ASSERT_TRUE(srv->programs().Wire().run_files().Put(path, run, "out", "<b>text</b>"));
  auto served = run_file(doc->Token(), "out");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, "<b>text</b>");
  EXPECT_EQ(served.headers["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(served.headers["content-security-policy"], "sandbox; default-src 'none'");
  srv->programs().Wire().Shutdown();
}

// The bus's note of a saved document reaches the site's Saved hook with
// the path and bytes it was given; without the hook it does nothing.
TEST_F(MountedSite, WireNoteOfASaveReachesTheSavedHook) {
  const auto& note = srv->programs().Wire().policy().note_document_saved;
  ASSERT_TRUE(note);
  note(home.At("notes/doc.html"), "<p>before any hook</p>");
  std::vector<std::pair<std::string, std::string>> saved;
  Hooks hooks;
  hooks.Saved = [&](const std::string& path, std::string_view bytes) { saved.emplace_back(path, bytes); };
  srv->SetHooks(hooks);
  note(home.At("notes/doc.html"), "<p>saved</p>");
  EXPECT_EQ(saved, (std::vector<std::pair<std::string, std::string>>{{home.At("notes/doc.html"), "<p>saved</p>"}}));
  srv->programs().Wire().Shutdown();
}

// Opens a jsonl handler stream on the document; the descriptor once its
// header has come (-1 on failure).
int AttachHandler(int port, const std::string& host, const std::string& path) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return -1;
  timeval tv{30, 0};  // a safety net against a hang
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string req = "GET /_/wire/subscribe?role=handler&mode=jsonl&file=" + path + " HTTP/1.1\r\nHost: " + host +
                    "\r\n\r\n";
  if (!SendAll(fd, req)) return ::close(fd), -1;
  std::string got;
  while (got.find("\r\n\r\n") == std::string::npos) {
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << got;
  EXPECT_NE(got.find("text/event-stream"), std::string::npos);
  return fd;
}

// A handler's attach keeps the file's current bytes, written by someone
// else, as a version before the handler changes anything.
TEST_F(MountedSite, WireHandlerAttachKeepsTheFileInHistory) {
  auto live = std::make_shared<testing::LiveRecorder>();
  srv->SetLiveNotices(live);
  auto doc = Open("notes/doc.html", "<html><body>first</body></html>");
  const std::string outside = "<html><body>edited outside</body></html>";
  ASSERT_TRUE(base::WriteFile(doc->Path(), outside));
  int fd = AttachHandler(port, host, doc->Path());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(srv->programs().Wire().hub().HandlerMode(doc->Path()), std::make_pair(std::string("jsonl"), true));
  auto recent = store->Recent(doc->HistoryKey(), doc->Path(), 1);
  ASSERT_TRUE(recent) << recent.error().message();
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ(*store->Read(doc->HistoryKey(), doc->Path(), (*recent)[0].name), outside);
  // The handler's file is watched while it is attached; its outcomes make
  // the watcher look at the file.
  auto done = RawRequest(port, "POST", "/_/wire/send", {{"Host", host}, {"Content-Type", "application/json"}},
                         R"({"type":"wire/done","id":"r","file":")" + doc->Path() + "\"}");
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(live->Events(), (std::vector<std::string>{"lease", "poke"}));
  ::close(fd);
  for (int i = 0; i < 3000 && live->Events().size() < 3; ++i) usleep(10'000);
  EXPECT_EQ(live->Events(), (std::vector<std::string>{"lease", "poke", "unlease"}));
  srv->programs().Wire().Shutdown();
}

// The document's meta answer names the helpers it can reach and, while a
// handler is attached, the bus mode.
TEST_F(MountedSite, MetaShowsHelpersAndWireMode) {
  Hooks hooks;
  hooks.AIEditFor = [](const std::string&) { return std::pair{false, true}; };
  srv->SetHooks(hooks);
  auto doc = Open("notes/doc.html", "<html><body>x</body></html>");
  auto meta = [&] { return RawRequest(port, "GET", "/_/meta/" + doc->Token(), {{"Host", host}}).body; };
  std::string before = meta();
  EXPECT_NE(before.find(R"("helpers":[{"name":"ai-edit","state":"ready"},{"name":"blockeditor-tool","state":"ready"}])"), std::string::npos) << before;
  EXPECT_EQ(before.find("wireMode"), std::string::npos);
  int fd = AttachHandler(port, host, doc->Path());
  ASSERT_GE(fd, 0);
  EXPECT_NE(meta().find(R"("wireMode":"jsonl")"), std::string::npos);
  srv->programs().Wire().Shutdown();
  ::close(fd);
}

// After a move the attach keeps the file at the document's current path,
// never whatever now sits where it was first registered.
TEST_F(MountedSite, WireHandlerAttachSeedsFromTheCurrentPath) {
  auto doc = Open("notes/doc.html", "<html><body>mine</body></html>");
  ASSERT_TRUE(base::Rename(doc->Path(), home.At("notes/moved.html")));
  ASSERT_TRUE(reg->MoveRegistration(home.At("notes/doc.html"), home.At("notes/moved.html")));
  home.Write("notes/doc.html", "<html><body>a stranger</body></html>");
  ASSERT_EQ(doc->Path(), home.At("notes/moved.html"));
  auto key = srv->programs().SeedHandlerHistoryForTesting(*doc);
  ASSERT_TRUE(key) << key.error().message();
  auto recent = store->Recent(*key, doc->Path(), 5);
  ASSERT_TRUE(recent) << recent.error().message();
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ(*store->Read(*key, doc->Path(), (*recent)[0].name), "<html><body>mine</body></html>");

  // A deleted file: no error, no version.
  auto gone = Open("notes/gone.html", "<html></html>");
  ASSERT_TRUE(base::Remove(gone->Path()));
  auto none = srv->programs().SeedHandlerHistoryForTesting(*gone);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
}

}  // namespace
}  // namespace fernwick::server
