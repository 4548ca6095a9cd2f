// One data write for pages and programs: the folder's data route and a
// program's document access (serveddocs::ProgramAccess::WriteData) share
// the front's write, and the data-loss guard judges what that write did
// from the data the write itself read, before and after.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <functional>
#include <mutex>

#include "core/served/commits/commit_fixture.h"
#include "core/history/admission/test_pages.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/front/front.h"
#include "core/served/host/host_requests_testing.h"
#include "core/served/host/test_host.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::servedhost {
namespace {

using testing::Answer;
using testing::Headers;

using commits::testing::ListPage;
// A page of about 300 KiB whose title field stands after all its rows.
std::string TitleAtTheEnd(std::string_view title) {
  std::string rows;
  for (int i = 0; rows.size() < 300000; ++i) rows += fmt::format("<p class=row>row {} of the page</p>\n", i);
  return fmt::format(
      "<!DOCTYPE html>\n<html><head><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{{\"title\": \"#title\"}}</script></head>\n<body>\n{}<h2 id=\"title\">{}</h2>\n"
      "</body></html>\n",
      rows, title);
}

class OneDataWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("list.html", ListPage("Groceries", {"Milk", "Bread", "Eggs"}));
    Write("end.html", TitleAtTheEnd("Groceries"));
    Write("plain.html", "<!DOCTYPE html>\n<html><body><p>one</p></body></html>\n");
    Write("latin.html", ListPage("Caf\xe9", {"Cr\xe8me"}));
    testing::TestHostFlags flags;
    flags.external_write = [this](const std::string& path, std::string_view bytes) {
      std::lock_guard lk(mu);
      heard.push_back(path + " " + std::to_string(bytes.size()));
    };
    host = std::make_unique<testing::TestHost>(tmp.path(), std::move(flags));
    ASSERT_EQ(host->error, "");
    Host* h = host->host.get();
    access = std::make_unique<serveddocs::ProgramAccess>(
        [h](const std::string& id) { return h->Commits(id); },
        [h](const std::string& id) -> serveddocs::SiteDataWriter {
          auto front = h->Front(id);
          if (!front) return {};
          return [front](const serveddocs::SiteDataRequest& in) { return front->WriteProgramData(in); };
        });
  }
  void Write(const std::string& rel, std::string_view data) { ASSERT_TRUE(base::WriteFile(tmp.Sub(rel), data, 0644)); }
  std::string Read(const std::string& rel) { return base::ReadFile(tmp.Sub(rel)).value_or("<missing>"); }
  Answer Do(std::string_view method, std::string_view target, const Headers& hdr = {}, std::string_view body = {}) {
    return testing::Ask(client, *host, method, target, hdr, body, 4 << 20);
  }
  std::string TokenOf(const std::string& rel) { return host->host->Front("r1")->TokenFor(rel); }
  // A page's write with its save token.
  Answer PagePost(const std::string& rel, std::string_view body) {
    return Do("POST", "/_/api/" + rel,
              {{"Content-Type", "application/json"},
               {"Origin", "http://" + host->public_host},
               {"Sec-Fetch-Site", "same-origin"},
               {"Save-Token", TokenOf(rel)}},
              body);
  }
  // A program's write (no Origin, no Sec-Fetch-Site); no If-Match when
  // if_match is empty.
  Answer ProgramPost(const std::string& rel, std::string_view body, std::string_view if_match) {
    Headers h{{"Content-Type", "application/json"}};
    if (!if_match.empty()) h.push_back({"If-Match", std::string(if_match)});
    return Do("POST", "/_/api/" + rel, std::move(h), body);
  }
  // The data-loss event the guard keeps for a page ("null" when none).
  std::string EventOf(const std::string& rel) {
    Answer a = Do("GET", "/_/data-loss/" + TokenOf(rel), {{"Sec-Fetch-Site", "same-origin"}});
    EXPECT_EQ(a.status, 200) << a.body;
    auto v = json::Read(a.body);
    if (!v || !v->IsObject()) return "unreadable";
    return json::Write((*v)["event"]).value_or("unwritable");
  }

  base::ScopedTempDir tmp;
  std::unique_ptr<testing::TestHost> host;
  std::unique_ptr<serveddocs::ProgramAccess> access;
  http::PlainClient client;
  std::mutex mu;
  std::vector<std::string> heard;
};

TEST_F(OneDataWrite, AProgramMayNotDropWhatItDidNotRead) {
  auto data = access->ReadData("r1", "list.html");
  ASSERT_TRUE(data) << data.error().err.message();
  EXPECT_EQ(data->Bytes,
            R"({"title":"Groceries","todos":[{"id":"1","text":"Milk"},{"id":"2","text":"Bread"},{"id":"3","text":"Eggs"}]})");
  const std::string fewer = R"({"title":"Groceries","todos":[{"id":"1","text":"Milk"}]})";
  auto blind = access->WriteData("r1", "list.html", fewer, "", {});
  ASSERT_FALSE(blind);
  ASSERT_TRUE(blind.error().read_required) << blind.error().err.message();
  EXPECT_EQ(blind.error().err.message(), serveddocs::kReadRequiredText);
  EXPECT_EQ(blind.error().read_required->Etag, data->Etag);
  EXPECT_EQ(blind.error().read_required->Items, 2);
  EXPECT_NE(Read("list.html").find("Bread"), std::string::npos);

  auto stale = access->WriteData("r1", "list.html", fewer, "\"nope\"", {});
  ASSERT_FALSE(stale);
  ASSERT_TRUE(stale.error().stale);
  EXPECT_EQ(stale.error().err.message(), serveddocs::kStaleText);
  EXPECT_EQ(stale.error().stale->Etag, data->Etag);

  auto informed = access->WriteData("r1", "list.html", fewer, " " + data->Etag + " ", {});
  ASSERT_TRUE(informed) << informed.error().err.message();
  EXPECT_TRUE(informed->Changed);
  EXPECT_EQ(informed->Etag, specwire::Etag(Read("list.html")));
  EXPECT_FALSE(informed->UndoVersion.empty());
  EXPECT_EQ(Read("list.html").find("Bread"), std::string::npos);
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(heard.size(), 1u) << "a program's write is an outside change of the page";
    EXPECT_EQ(heard[0], tmp.Sub("list.html") + " " + std::to_string(Read("list.html").size()));
  }

  const std::string more = R"({"title":"Groceries","todos":[{"id":"1","text":"Milk"},{"id":"4","text":"Tea"}]})";
  EXPECT_TRUE(access->WriteData("r1", "list.html", more, "", {})) << "adding needs no read";
  auto same = access->WriteData("r1", "list.html", more, "", {});
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->Changed);
  EXPECT_EQ(same->UndoVersion, "");
}

TEST_F(OneDataWrite, AProgramsUnreadWriteIsJudgedFromTheWritesOwnReads) {
  // A field at the end of a larger page, judged from the islands the write
  // read from its own tree: a new title passes, an emptied one is refused.
  auto renamed = access->WriteData("r1", "end.html", R"({"title":"Shopping"})", "", {});
  ASSERT_TRUE(renamed) << renamed.error().err.message();
  EXPECT_TRUE(Read("end.html") == TitleAtTheEnd("Shopping"));
  auto emptied = access->WriteData("r1", "end.html", R"({"title":""})", "", {});
  ASSERT_FALSE(emptied);
  ASSERT_TRUE(emptied.error().read_required) << emptied.error().err.message();
  EXPECT_EQ(emptied.error().read_required->Etag, specwire::Etag(TitleAtTheEnd("Shopping")));
  EXPECT_TRUE(Read("end.html") == TitleAtTheEnd("Shopping"));
  // Over HTTP the same: 428, the page as it was.
  Answer blind = ProgramPost("end.html", R"({"title":""})", "");
  EXPECT_EQ(blind.status, 428) << blind.body;
  EXPECT_TRUE(Read("end.html") == TitleAtTheEnd("Shopping"));
}

TEST_F(OneDataWrite, AProgramsRefusalsAreTheRoutes) {
  struct Case {
    const char* name;
    std::string doc, json, error;
    bool refused_data;
  } cases[] = {
      {"not JSON", "list.html", "{nope", "served: The request body is not valid JSON.", true},
      {"no rules tag", "plain.html", "{}", std::string(serveddocs::kNoRules), false},
      {"unknown key", "list.html", R"({"nope":1})",
       "served: write rejected: 1 unknown key(s), 0 rule(s) with no matching element", true},
      {"Latin-1",
       "latin.html",
       R"({"title":"x"})",
       "served: latin.html is not UTF-8, so it cannot be written through the data API without changing bytes "
       "outside the edit.",
       true},
  };
  for (const Case& c : cases) {
    const std::string before = Read(c.doc);
    auto res = access->WriteData("r1", c.doc, c.json, "", {});
    ASSERT_FALSE(res) << c.name;
    EXPECT_EQ(res.error().err.message(), c.error) << c.name;
    EXPECT_EQ(res.error().data_refused.has_value(), c.refused_data) << c.name << ": " << res.error().err.message();
    EXPECT_EQ(Read(c.doc), before) << c.name;
  }
  auto missing = access->WriteData("r1", "gone.html", "{}", "", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().err.Is(base::kNotExist)) << missing.error().err.message();
  EXPECT_FALSE(access->WriteData("r1", "list.html", "{}", "", [] { return false; }));
  std::lock_guard lk(mu);
  EXPECT_TRUE(heard.empty());
}

TEST_F(OneDataWrite, TheGuardSeesWhatAPagesWriteDropped) {
  // Rows dropped (the whole page's tree) and a field emptied at the end of
  // a page (a field write's partial tree): the guard keeps an event for
  // each, as it does when it reads both pages itself.
  EXPECT_EQ(EventOf("list.html"), "null");
  Answer cut = PagePost("list.html", R"({"title":"Groceries","todos":[{"id":"1","text":"Milk"}]})");
  ASSERT_EQ(cut.status, 200) << cut.body;
  const std::string rows = EventOf("list.html");
  EXPECT_NE(rows.find(R"("removedItems":2)"), std::string::npos) << rows;

  Answer first = PagePost("end.html", R"({"title":"Shopping"})");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_TRUE(Read("end.html") == TitleAtTheEnd("Shopping"));
  EXPECT_EQ(first.header.Get("ETag"), specwire::Etag(TitleAtTheEnd("Shopping")));
  EXPECT_EQ(EventOf("end.html"), "null") << "a changed title destroys nothing";
  Answer emptied = PagePost("end.html", R"({"title":""})");
  ASSERT_EQ(emptied.status, 200) << emptied.body;
  EXPECT_TRUE(Read("end.html") == TitleAtTheEnd(""));
  EXPECT_NE(EventOf("end.html"), "null");
}

TEST_F(OneDataWrite, APageChangedOnDiskBetweenWritesIsReadAnew) {
  const std::string start = TitleAtTheEnd("Groceries");
  Answer a = ProgramPost("end.html", R"({"title":"First"})", specwire::Etag(start));
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string after_first = TitleAtTheEnd("First");
  EXPECT_EQ(a.header.Get("ETag"), specwire::Etag(after_first));
  // Someone else writes the page: same size, other bytes.
  const std::string outside = TitleAtTheEnd("Fir5t");
  ASSERT_EQ(outside.size(), after_first.size());
  Write("end.html", outside);
  Answer stale = ProgramPost("end.html", R"({"title":"Second"})", specwire::Etag(after_first));
  EXPECT_EQ(stale.status, 412) << "the tag of the bytes the last write left is not the page's now";
  EXPECT_EQ(stale.header.Get("ETag"), specwire::Etag(outside));
  EXPECT_TRUE(Read("end.html") == outside);
  Answer b = ProgramPost("end.html", R"({"title":"Second"})", specwire::Etag(outside));
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(b.body, R"({"title":"Second"})");
  EXPECT_TRUE(Read("end.html") == TitleAtTheEnd("Second"));
  // The data read back and the sidecar follow the page on disk.
  Write("end.html", TitleAtTheEnd("Third"));
  EXPECT_EQ(Do("GET", "/_/api/end.html").body, R"({"title":"Third"})");
  Answer c = ProgramPost("end.html", R"({"title":"Fourth"})", specwire::Etag(TitleAtTheEnd("Third")));
  ASSERT_EQ(c.status, 200) << c.body;
  EXPECT_TRUE(Read("end.html") == TitleAtTheEnd("Fourth"));
}

// A large page's first write goes through a temporary filled ahead with
// the page as read, the next ones through the file the last one swapped
// out, each written only from where the bytes differ: the page holds
// exactly each write's bytes, whether it grew, shrank, changed at its top or
// was changed on disk between writes.
TEST_F(OneDataWrite, ALargePagesWritesHoldExactlyTheirBytesWhateverTheyChange) {
  auto page = [](std::string_view lead, std::string_view title) {
    std::string rows;
    for (int i = 0; rows.size() < (1200 << 10); ++i) rows += fmt::format("<p class=row>row {} of the page</p>\n", i);
    return fmt::format(
        "<!DOCTYPE html>\n<html><head><script type=\"application/json\" data-rules-name=\"api\" "
        "data-rules-version=\"1\">{{\"lead\": \"#lead\", \"title\": \"#title\"}}</script></head>\n<body>\n"
        "<p id=\"lead\">{}</p>\n{}<h2 id=\"title\">{}</h2>\n</body></html>\n",
        lead, rows, title);
  };
  std::string now = page("Lead", "Start");
  Write("big.html", now);
  const struct {
    const char* body;
    const char* lead;
    const char* title;
    const char* outside_title;  // written on disk before, when set
  } writes[] = {
      {R"({"lead":"Lead","title":"First"})", "Lead", "First", nullptr},
      {R"({"lead":"Lead","title":"A title much longer than the first"})", "Lead",
       "A title much longer than the first", nullptr},
      {R"({"lead":"New lead","title":"A title much longer than the first"})", "New lead",
       "A title much longer than the first", nullptr},
      {R"({"lead":"New lead","title":"Short"})", "New lead", "Short", nullptr},
      {R"({"lead":"New lead","title":"After"})", "New lead", "After", "Outside"},
      {R"({"lead":"L","title":"After"})", "L", "After", nullptr},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.body);
    if (w.outside_title) {
      now = page("New lead", w.outside_title);
      Write("big.html", now);
    }
    Answer a = ProgramPost("big.html", w.body, specwire::Etag(now));
    ASSERT_EQ(a.status, 200) << a.body;
    now = page(w.lead, w.title);
    EXPECT_TRUE(Read("big.html") == now);
    EXPECT_EQ(a.header.Get("ETag"), specwire::Etag(now));
  }
}

TEST_F(OneDataWrite, AnswersComeInTheirOrderWhateverTheWriteFoundFirst) {
  // The precondition, then the encoding, then the write's own refusals; a
  // refused write leaves the page, and the writes after it, as they were,
  // on its first write since the host started and on later ones, for a
  // page stored as it was sent and for one the commit stores otherwise.
  struct Page {
    const char* name;
    std::string rel;
    std::function<std::string(std::string_view)> with_title;
  };
  const Page pages[] = {
      {"stored as sent", "end.html", [](std::string_view t) { return TitleAtTheEnd(t); }},
      {"stored otherwise", "ref.html",
       [](std::string_view t) {
         std::string page = TitleAtTheEnd(t);
         page.insert(page.find("row 7 "), "caf&#233; ");
         return page;
       }},
      {"holding a grid", "grid.html",
       [](std::string_view t) {
         std::string page = TitleAtTheEnd(t);
         page.insert(page.find("<p class=row>row 7 "), "<table grid><tr><td>1</td></tr></table>\n");
         return page;
       }},
      {"that may widen its code", "exec.html",
       [](std::string_view t) {
         std::string page = TitleAtTheEnd(t);
         page.insert(page.find("row 7 "), "run x.exec now ");
         return page;
       }},
  };
  for (const Page& p : pages) {
    Write(p.rel, p.with_title("Start"));
    std::string now = p.with_title("Start");
    const std::string stale = specwire::Etag(p.with_title("Elsewhere"));
    for (int round = 0; round < 3; ++round) {
      const std::string title = "Title " + std::to_string(round);
      const std::string body = R"({"title":")" + title + R"("})";
      SCOPED_TRACE(std::string(p.name) + ", round " + std::to_string(round));
      Answer refused = ProgramPost(p.rel, body, stale);
      EXPECT_EQ(refused.status, 412) << refused.body;
      EXPECT_EQ(refused.header.Get("ETag"), specwire::Etag(now));
      EXPECT_TRUE(Read(p.rel) == now);
      Answer unknown = ProgramPost(p.rel, R"({"nope":1})", stale);
      EXPECT_EQ(unknown.status, 412) << unknown.body;
      Answer written = ProgramPost(p.rel, body, specwire::Etag(now));
      ASSERT_EQ(written.status, 200) << written.body;
      EXPECT_EQ(written.body, body);
      now = p.with_title(title);
      EXPECT_EQ(written.header.Get("ETag"), specwire::Etag(now));
      EXPECT_TRUE(Read(p.rel) == now);
      // The same data again changes nothing, and the next write starts
      // from what it left.
      Answer same = ProgramPost(p.rel, body, specwire::Etag(now));
      ASSERT_EQ(same.status, 200) << same.body;
      EXPECT_EQ(same.header.Get("ETag"), specwire::Etag(now));
      EXPECT_TRUE(Read(p.rel) == now);
    }
    // A program's writes through its document access, then the route's.
    auto program = access->WriteData("r1", p.rel, R"({"title":"By program"})", "", {});
    ASSERT_TRUE(program) << program.error().err.message();
    now = p.with_title("By program");
    EXPECT_TRUE(Read(p.rel) == now) << p.name;
    Answer after = ProgramPost(p.rel, R"({"title":"After"})", specwire::Etag(now));
    ASSERT_EQ(after.status, 200) << after.body;
    EXPECT_TRUE(Read(p.rel) == p.with_title("After")) << p.name;
  }
  // A page that is not UTF-8: a stale write hears of its tag first.
  const std::string latin = Read("latin.html");
  EXPECT_EQ(ProgramPost("latin.html", R"({"title":"x"})", "\"nope\"").status, 412);
  Answer latin_now = ProgramPost("latin.html", R"({"title":"x"})", specwire::Etag(latin));
  EXPECT_EQ(latin_now.status, 400) << latin_now.body;
  EXPECT_NE(latin_now.body.find("is not UTF-8"), std::string::npos) << latin_now.body;
  EXPECT_TRUE(Read("latin.html") == latin);
}

TEST_F(OneDataWrite, APageWithABlockEditorRegionIsWrittenAsItsLogicalPage) {
  namespace tp = pageadmission::testing;
  // Its first write reads it from its file, which holds the page without
  // its editor's state: that is kept apart, and put back into the logical
  // page the write is made to.
  const std::string logical =
      tp::Page("<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
               "{\"title\": \"h1\"}</script><h1>Old</h1>\n" +
               tp::YjsTag("doc") + "\n" + tp::Article("", "\n", "r1"));
  auto stored = served::StorePageState(tmp.path(), "region.html", logical, false);
  ASSERT_TRUE(stored) << stored.error().message();
  ASSERT_EQ(stored->find("merge="), std::string::npos) << "the state is kept apart";
  Write("region.html", *stored);
  // (Its entity tag is its logical page's.)
  Answer a = ProgramPost("region.html", R"({"title":"New"})", specwire::Etag(logical));
  ASSERT_EQ(a.status, 200) << a.body;
  auto now = served::LogicalDocument(tmp.path(), "region.html", Read("region.html"));
  ASSERT_TRUE(now) << now.error().message();
  EXPECT_NE(now->find("<h1>New</h1>"), std::string::npos) << *now;
  EXPECT_NE(now->find(tp::YjsTag("doc")), std::string::npos) << "the editor's state is kept: " << *now;
}

}  // namespace
}  // namespace fernwick::servedhost
