// The data-loss routes, the data-loss card and recovery copies of the
// running program: a save that removes most of a list raises an event, the
// served page carries the card, a choice resolves it and open tabs hear it;
// tabs park copies of their page and record decisions beside them.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/json/reader.h"
#include "tests/livesync/stream_client.h"
#include "tests/guardroutes/todo_page.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class GuardRoutes : public OpenedPage {
 protected:
  // Opens the 12-item page and saves it down to 2 items.
  void RaiseEvent() {
    Start(Todos(12));
    ASSERT_EQ(Save(Todos(12), "Save-Trigger: user\r\n").status, 200);
    ASSERT_EQ(Save(Todos(2), "Save-Trigger: user\r\n").status, 200);
  }
  RawAnswer Resolve(const std::string& body) { return Post("/_/data-loss/" + token, body); }
  RawAnswer Put(const std::string& target, const std::string& body) {
    std::string req = "PUT " + target + " HTTP/1.1\r\nHost: " + site_host +
                      "\r\nSec-Fetch-Site: same-origin\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
    return ParseAnswer(RawExchange(port, req));
  }
  std::string PageAddress() const { return "http://" + site_host + "/notes/page.html"; }
  std::unique_ptr<StreamClient> LiveStream() {
    std::string q = PageAddress();
    std::string escaped;
    for (char c : q) escaped += (c == ':' || c == '/') ? fmt::format("%{:02X}", c) : std::string(1, c);
    return std::make_unique<StreamClient>(port, site_host, "/_/sync?document-url=" + escaped,
                                          "Sec-Fetch-Site: same-origin\r\n");
  }
};

TEST_F(GuardRoutes, ReadShowsThePendingEventAndThePageCarriesTheCard) {
  RaiseEvent();
  RawAnswer read = Get("/_/data-loss/" + token);
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(read.header["content-type"], "application/json");
  EXPECT_EQ(read.header["cache-control"], "no-store");
  ASSERT_TRUE(read.body.ends_with("}\n")) << read.body;
  auto v = json::Read(read.body);
  ASSERT_TRUE(v) << read.body;
  const json::Object& ev = v->object().Find("event")->object();
  EXPECT_EQ(ev.Find("status")->string(), "pending");
  EXPECT_EQ(ev.Find("lossSummary")->object().Find("removedItems")->number().value(), 10);

  RawAnswer page = Get("/notes/page.html", "Sec-Fetch-Dest: document\r\n");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<!--fernwick-banner--><div wisp=\"no-save no-snapshot no-watch\" data-fernwick-guard"),
            std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("<strong>Some saved data was removed</strong> A save from this page removed 10 items."),
            std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find(">Restore</button>"), std::string::npos);
  EXPECT_NE(page.body.find(">Keep as is</button>"), std::string::npos);
  // Not for a script's fetch of the page.
  EXPECT_EQ(Get("/notes/page.html", "Sec-Fetch-Dest: empty\r\n").body.find("data-fernwick-guard"), std::string::npos);
}

TEST_F(GuardRoutes, DismissTellsTheTabsAndASecondResolveFindsNothing) {
  RaiseEvent();
  auto stream = LiveStream();
  ASSERT_TRUE(stream->WaitFor("\n\n"));
  const size_t opened = stream->body().size();

  RawAnswer bad = Resolve(R"({"choice":"Restore"})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"error\":\"Unknown choice. Use restore, put-back, revert or dismiss.\"}\n");
  EXPECT_EQ(Resolve("").body, "{\"error\":\"A resolve takes a JSON body with an id and a choice.\"}\n");
  EXPECT_EQ(Resolve("[1]").status, 400);
  EXPECT_EQ(Resolve(R"({"id":"nope","choice":"dismiss"})").status, 409);

  RawAnswer done = Resolve(R"({"choice":"dismiss"})");
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, "{\"ok\":true,\"choice\":\"dismiss\",\"status\":\"dismissed\"}\n");
  ASSERT_TRUE(stream->WaitFor("\"action\":\"resolved\"", opened));
  EXPECT_NE(stream->body().find("\"msgType\":\"data-loss\",\"action\":\"resolved\",\"msg\":\"Data guard resolved\""),
            std::string::npos)
      << stream->body();

  RawAnswer again = Resolve(R"({"choice":"dismiss"})");
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, "{\"error\":\"There is no pending data-loss event for this HTML file.\"}\n");
  EXPECT_EQ(Get("/_/data-loss/" + token).body.find("\"status\":\"pending\""), std::string::npos);
  EXPECT_EQ(Get("/notes/page.html", "Sec-Fetch-Dest: document\r\n").body.find("data-fernwick-guard"),
            std::string::npos);
  EXPECT_EQ(Get("/_/data-loss/nosuchtoken").status, 401);
}

TEST_F(GuardRoutes, RestorePutsTheItemsBackOnDisk) {
  RaiseEvent();
  auto stream = LiveStream();
  ASSERT_TRUE(stream->WaitFor("\n\n"));
  RawAnswer done = Resolve(R"({"choice":"restore"})");
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.body, "{\"ok\":true,\"choice\":\"restore\",\"status\":\"restored\"}\n");
  const std::string disk = OnDisk();
  for (int i = 1; i <= 12; ++i) EXPECT_NE(disk.find(">todo " + std::to_string(i) + "<"), std::string::npos) << disk;
  EXPECT_EQ(disk.find("data-fernwick-guard"), std::string::npos);
  ASSERT_TRUE(stream->WaitFor("page.html was restored"));
  ASSERT_TRUE(stream->WaitFor("Data guard resolved"));
  EXPECT_EQ(Get("/notes/page.html", "Sec-Fetch-Dest: document\r\n").body.find("data-fernwick-guard"),
            std::string::npos);
}

TEST_F(GuardRoutes, CopiesAreStoredOnceAndListedWithTheirMarks) {
  Start(Todos(1));
  const std::string base = "/_/copies/" + token;
  RawAnswer put = Put(base + "/x", "<p>copy</p>");
  EXPECT_EQ(put.status, 201);
  EXPECT_EQ(put.body, "{\"id\":\"x\",\"size\":11}\n");
  EXPECT_EQ(Put(base + "/x", "<p>copy</p>").status, 200);
  RawAnswer other = Put(base + "/x", "<p>other</p>");
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(other.body, "{\"error\":\"a different copy is stored under this id\"}\n");
  RawAnswer read = Get(base + "/x");
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.header["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(read.body, "<p>copy</p>");
  EXPECT_EQ(Get(base + "/y").body, "{\"error\":\"no such copy\"}\n");

  EXPECT_EQ(Put(base + "/big", std::string(6291457, 'a')).body, "{\"error\":\"the copy does not fit\"}\n");
  EXPECT_EQ(Put(base + "/fits", std::string(6291456, 'a')).status, 201);
  for (const std::string& id : {std::string(81, 'a'), std::string("a.b")}) {
    RawAnswer r = Put(base + "/" + id, "x");
    EXPECT_EQ(r.status, 400) << id;
    EXPECT_EQ(r.body, "{\"error\":\"a copy id is letters, digits, _ and -\"}\n");
    EXPECT_EQ(Get(base + "/" + id).status, 400);
  }

  RawAnswer mark = Post(base + "/x/done", R"({"e":"edit-1","kind":"<k>","at":5})");
  ASSERT_EQ(mark.status, 200) << mark.body;
  EXPECT_TRUE(mark.body.starts_with("{\"id\":\"x\",\"done\":[{\"e\":\"edit-1\",\"kind\":\"\\u003ck\\u003e\",\"at\":"))
      << mark.body;
  EXPECT_EQ(Post(base + "/x/done", R"({"e":"edit-1","kind":"<k>"})").body, mark.body);
  EXPECT_EQ(Post(base + "/x/done", R"({"e":7,"kind":"k"})").status, 400);
  EXPECT_EQ(Post(base + "/nope/done", R"({"e":"a","kind":"k"})").status, 404);

  RawAnswer list = Get(base);
  ASSERT_EQ(list.status, 200);
  auto v = json::Read(list.body);
  ASSERT_TRUE(v) << list.body;
  const auto& copies = v->object().Find("copies")->array();
  ASSERT_EQ(copies.size(), 2u) << list.body;
  EXPECT_EQ(copies[0].object().Find("id")->string(), "x");
  EXPECT_EQ(copies[0].object().Find("size")->number().value(), 11);
  EXPECT_EQ(copies[0].object().Find("done")->array().size(), 1u);
  EXPECT_EQ(copies[1].object().Find("id")->string(), "fits");
  EXPECT_EQ(copies[1].object().Find("done")->array().size(), 0u);

  // index.json keeps the kind as it was sent, on one line.
  std::string index, folder;
  for (const auto& e : std::filesystem::recursive_directory_iterator(f.config_dir + "/versions"))
    if (e.path().filename() == "index.json" && e.path().parent_path().filename() == "copies") {
      index = ReadFile(e.path());
      folder = e.path().parent_path();
    }
  EXPECT_NE(index.find("\"kind\":\"<k>\""), std::string::npos) << index;
  EXPECT_EQ(index.find('\n'), index.size() - 1) << index;

  // What a crash left half-written is never listed, and the next store sweeps it.
  std::ofstream(folder + "/.fernwick-copy-0123.tmp") << "<p>half";
  EXPECT_EQ(Get(base).body, list.body);
  EXPECT_EQ(Put(base + "/z", "z").status, 201);
  EXPECT_FALSE(std::filesystem::exists(folder + "/.fernwick-copy-0123.tmp"));
  for (const auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_FALSE(e.path().filename().string().starts_with(".fernwick-copy-")) << e.path();
}

}  // namespace
}  // namespace fernwick::testing
