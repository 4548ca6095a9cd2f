// A served page's data interface as a page and a program meet it: reads by
// the page's api rules tag through the data sidecar or by rules in the
// query, and writes of JSON data back into the page through the folder's
// commit host.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "core/served/front/front.h"
#include "core/served/host/host_requests_testing.h"
#include "core/served/host/test_host.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/http/plain_client.h"

namespace fernwick::servedhost {
namespace {

using testing::Answer;
using testing::Headers;

namespace fs = std::filesystem;

constexpr std::string_view kHead =
    R"(<!DOCTYPE html><html><head><script type="application/json" data-rules-name="api" data-rules-version="1">{"title":"h1"}</script></head>)";

std::string DataHttpPage(std::string_view title) { return fmt::format("{}<body><h1>{}</h1><p>keep  me</p></body></html>", kHead, title); }
std::string Tag(std::string_view bytes) { return base::Sha256Hex(bytes).substr(0, 16); }

class DataHTTP : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("notes.html", DataHttpPage("Hello"));
    Write("index.html", DataHttpPage("Home"));
    Write("plain.html", "<!DOCTYPE html><html><body><h1>Plain</h1></body></html>");
    testing::TestHostFlags flags;
    flags.external_write = [this](const std::string& path, std::string_view bytes) {
      std::lock_guard lk(mu);
      heard.push_back("external " + path + " " + std::string(bytes));
    };
    flags.document_saved = [this](const std::string& path, std::string_view bytes) {
      std::lock_guard lk(mu);
      heard.push_back("saved " + path + " " + std::string(bytes));
    };
    host = std::make_unique<testing::TestHost>(tmp.path(), std::move(flags));
    ASSERT_EQ(host->error, "");
  }
  void Write(const std::string& rel, std::string_view data) { ASSERT_TRUE(base::WriteFile(tmp.Sub(rel), data, 0644)); }
  std::string Read(const std::string& rel) { return base::ReadFile(tmp.Sub(rel)).value_or("<missing>"); }
  Answer Do(std::string_view method, std::string_view target, const Headers& hdr = {}, std::string_view body = {}) {
    return testing::Ask(client, *host, method, target, hdr, body, 4 << 20);
  }
  // A program's write: JSON, no Origin, no Sec-Fetch-Site.
  Answer ProgramPost(std::string_view target, std::string_view body, Headers more = {}) {
    Headers h{{"Content-Type", "application/json"}};
    for (auto& kv : more) h.push_back(kv);
    return Do("POST", target, std::move(h), body);
  }
  // A page's write: same-origin, with the headers given.
  Answer PagePost(std::string_view target, std::string_view body, Headers more = {}) {
    Headers h{{"Content-Type", "application/json"},
              {"Origin", "http://" + host->public_host},
              {"Sec-Fetch-Site", "same-origin"}};
    for (auto& kv : more) h.push_back(kv);
    return Do("POST", target, std::move(h), body);
  }
  std::string TokenOf(const std::string& rel) {
    Answer page = Do("GET", "/" + rel, {{"Sec-Fetch-Dest", "document"}});
    std::string token;
    RE2::PartialMatch(page.body, R"re(savetoken="([0-9a-f]+)")re", &token);
    return token;
  }
  std::vector<std::string> Versions(const std::string& site) {
    std::vector<std::string> out;
    const std::string dir = tmp.Sub(".corvanta/versions/" + site);
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
  }
  std::string Sidecar(const std::string& rel) { return tmp.Sub(".corvanta/api-v2/" + rel + ".json"); }

  base::ScopedTempDir tmp;
  std::unique_ptr<testing::TestHost> host;
  http::PlainClient client;
  std::mutex mu;
  std::vector<std::string> heard;
};

TEST_F(DataHTTP, ReadsGoThroughTheSidecarUnderTheEntityTag) {
  const std::string tag = Tag(DataHttpPage("Hello"));
  Answer first = Do("GET", "/_/api/notes.html");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, R"({"title":"Hello"})");
  EXPECT_EQ(first.header.Get("ETag"), tag);
  EXPECT_EQ(first.header.Get("X-Served-By"), "app-generated");
  EXPECT_EQ(first.header.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(first.header.Get("X-Powered-By"), "Express");
  EXPECT_TRUE(fs::exists(Sidecar("notes.html")));

  Answer second = Do("GET", "/_/api/notes.html");
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(second.header.Get("ETag"), tag);
  EXPECT_FALSE(second.header.Has("X-Served-By"));

  Answer fresh = Do("GET", "/_/api/notes.html", {{"If-None-Match", tag}});
  EXPECT_EQ(fresh.status, 304);
  EXPECT_EQ(fresh.body, "");
  Answer head = Do("HEAD", "/_/api/notes.html");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header.Get("Content-Length"), std::to_string(first.body.size()));
  EXPECT_EQ(head.header.Get("ETag"), tag);

  // The folder's index, with and without the trailing slash.
  for (const char* target : {"/_/api", "/_/api/"}) {
    Answer index = Do("GET", target);
    EXPECT_EQ(index.body, R"({"title":"Home"})") << target;
    EXPECT_EQ(index.header.Get("ETag"), Tag(DataHttpPage("Home"))) << target;
  }
}

TEST_F(DataHTTP, ACopyWithAnOlderTimeIsReadAnew) {
  ASSERT_EQ(Do("GET", "/_/api/notes.html").body, R"({"title":"Hello"})");
  // An older copy of the page with other data, its time set back as cp -p does.
  Write("notes.html", DataHttpPage("Older copy"));
  struct timeval times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimes(tmp.Sub("notes.html").c_str(), times), 0);
  Answer a = Do("GET", "/_/api/notes.html");
  EXPECT_EQ(a.body, R"({"title":"Older copy"})");
  EXPECT_EQ(a.header.Get("ETag"), Tag(DataHttpPage("Older copy")));
  EXPECT_EQ(a.header.Get("X-Served-By"), "app-generated");
}

TEST_F(DataHTTP, ReadRefusalsInTheirShapes) {
  ASSERT_EQ(Do("GET", "/_/api/notes.html").status, 200);
  ASSERT_TRUE(fs::exists(Sidecar("notes.html")));
  // A page that lost its rules tag, and its old sidecar with it.
  Write("notes.html", "<!DOCTYPE html><html><body><h1>Hello</h1></body></html>");
  struct Case {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/_/api/notes.html", 400,
       R"({"error":"No api rules tag","message":"This page has no rules tag with data-rules-name~=\"api\"."})"},
      {"/_/api/gone.html", 404, R"({"error":"Site content not found","message":"The site exists but has no content"})"},
      {"/notes.html?data=a;b", 400,
       R"({"error":"Invalid extraction rules","message":"Failed to parse extraction rules. Check your JSON syntax."})"},
      {"/notes.html?data=%zz", 400,
       R"({"error":"Invalid extraction rules","message":"Failed to parse extraction rules. Check your JSON syntax."})"},
      {"/notes.html?data=a&data=b", 400,
       R"({"error":"Invalid extraction rules","message":"Provide exactly one data parameter."})"},
      {"/notes.html?data=", 400,
       R"({"error":"Missing data parameter","message":"Please provide extraction rules via ?data= parameter","example":"?data={title:\"h1\",items:\".item\"}"})"},
      {"/_/api/notes.html?data", 400,
       R"({"error":"Missing data parameter","message":"Please provide extraction rules via ?data= parameter","example":"?data={title:\"h1\",items:\".item\"}"})"},
      {"/gone.html?data=h1", 404, R"({"error":"Site content not found","message":"The site exists but has no content"})"},
      {"/_/api/.hidden.html", 400, R"({"error":"Invalid file path"})"},
      {"/a%25zz.html?data=h1", 400, R"({"error":"Malformed URL encoding"})"},
  };
  for (const Case& c : cases) {
    Answer a = Do("GET", c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    if (!c.body.empty()) { EXPECT_EQ(a.body, c.body) << c.target; }
  }
  EXPECT_FALSE(fs::exists(Sidecar("notes.html")));
  Answer bad = Do("GET", "/notes.html?data=%7Bt:");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find(R"("details":)"), std::string::npos) << bad.body;
  EXPECT_NE(bad.body.find(R"("example":)"), std::string::npos) << bad.body;
  Answer selector = Do("GET", "/notes.html?data=%7Bt:'p[['%7D");
  EXPECT_EQ(selector.status, 400);
  EXPECT_TRUE(selector.body.starts_with(R"({"error":"Invalid CSS selector")")) << selector.body;
  // An upper-case extension is no data route; a query without data is no data request.
  EXPECT_EQ(Do("GET", "/_/api/notes.HTML").status, 404);
  Answer file = Do("GET", "/plain.html?q=%zz");
  EXPECT_EQ(file.status, 200);
  EXPECT_NE(file.body.find("<h1>Plain</h1></body></html>"), std::string::npos) << file.body;
}

TEST_F(DataHTTP, AHugePageIsNotHeldInMemory) {
  // A sparse file past the bound: refused from its size, never read.
  ASSERT_EQ(::truncate(tmp.Sub("plain.html").c_str(), (int64_t{128} << 20) + 1), 0);
  EXPECT_EQ(Do("GET", "/_/api/plain.html").body,
            R"({"error":"Internal server error","message":"An unexpected error occurred"})");
  EXPECT_EQ(Do("GET", "/plain.html?data=h1").status, 404);
  EXPECT_EQ(ProgramPost("/_/api/plain.html", R"({"title":"x"})").status, 500);
  EXPECT_EQ(fs::file_size(tmp.Sub("plain.html")), (uint64_t{128} << 20) + 1);
}

TEST_F(DataHTTP, QueryRulesReadAnyPageAndKeepNothing) {
  const std::string tag = Tag(DataHttpPage("Hello"));
  for (const char* target : {"/notes.html/x?data={t:\"h1\"}", "/notes.html?data=%7Bt%3A%22h1%22%7D",
                             "/_/api/notes.html?data={t:'h1'}"}) {
    Answer a = Do("GET", target);
    EXPECT_EQ(a.status, 200) << target;
    EXPECT_EQ(a.body, R"({"t":"Hello"})") << target;
    EXPECT_EQ(a.header.Get("ETag"), tag) << target;
    EXPECT_FALSE(a.header.Has("X-Served-By")) << target;
  }
  EXPECT_EQ(Do("GET", "/plain.html?data={t:h1}").body, R"({"t":"Plain"})");
  EXPECT_EQ(Do("GET", "/?data={t:h1}").body, R"({"t":"Home"})");
  EXPECT_EQ(Do("GET", "/notes.html?data=body+h1").body, R"("Hello")") << "a + reads as a space";
  EXPECT_FALSE(fs::exists(Sidecar("notes.html")));
  EXPECT_EQ(Do("GET", "/notes.html?data={t:h1}", {{"If-None-Match", tag}}).status, 304);
}

TEST_F(DataHTTP, WriteChecksInTheirOrder) {
  const std::string page = DataHttpPage("Hello");
  const std::string tag = Tag(page);
  const std::string kTokenRequired(servedfront::kSaveTokenRequired);
  const std::string kTooLarge = R"({"error":"Payload Too Large","message":"The JSON body is limited to 1 MB."})";
  const std::string kMedia =
      R"({"error":"Unsupported Media Type","message":"JSON writes take Content-Type: application/json."})";
  const std::string kMalformed =
      R"({"error":"Invalid extraction rules","message":"Failed to parse extraction rules. Check your JSON syntax."})";
  // Exactly the limit: a title padded with spaces that JSON allows.
  const std::string body = R"({"title":"Hi"})";
  const std::string at_limit = body + std::string(1048576 - body.size(), ' ');
  struct Case {
    std::string name;
    bool from_page;
    std::string target, body;
    Headers more;
    int status;
    std::string answer;
  } cases[] = {
      {"page without token", true, "/_/api/notes.html", body, {}, 403, kTokenRequired},
      {"page with another page's token", true, "/_/api/notes.html", body, {{"Save-Token", TokenOf("index.html")}}, 403,
       kTokenRequired},
      {"page, too large, no token", true, "/_/api/notes.html", at_limit + " ", {}, 403, kTokenRequired},
      {"one byte over", false, "/_/api/notes.html", at_limit + " ", {}, 413, kTooLarge},
      {"bad query before bad type", false, "/notes.html?data=a;b", "x", {{"Content-Type", "text/plain"}}, 400, kMalformed},
      {"text", false, "/_/api/notes.html", body, {{"Content-Type", "text/plain"}}, 415, kMedia},
      {"not JSON", false, "/_/api/notes.html", "{title:", {}, 400,
       R"({"error":"Invalid JSON body","message":"The request body is not valid JSON."})"},
      {"bad name", false, "/_/api/a%5Cb.html", body, {}, 400, ""},
      {"stale", false, "/_/api/notes.html", body, {{"If-Match", std::string(16, '0')}}, 412,
       R"({"error":"Precondition Failed","message":"notes.html changed since you read it. Nothing was written."})"},
      {"empty if-match", false, "/_/api/notes.html", body, {{"If-Match", ""}}, 412,
       R"({"error":"Precondition Failed","message":"notes.html changed since you read it. Nothing was written."})"},
      {"unknown key", false, "/_/api/notes.html", R"({"nope":1})", {}, 400, ""},
      {"missing page", false, "/_/api/gone.html", body, {}, 404,
       R"({"error":"Site content not found","message":"The site exists but has no content"})"},
      {"no rules tag", false, "/_/api/plain.html", body, {}, 400,
       R"({"error":"No api rules tag","message":"This page has no rules tag with data-rules-name~=\"api\"."})"},
  };
  for (const Case& c : cases) {
    Answer a = c.from_page ? PagePost(c.target, c.body, c.more) : ProgramPost(c.target, c.body, c.more);
    EXPECT_EQ(a.status, c.status) << c.name;
    if (!c.answer.empty()) { EXPECT_EQ(a.body, c.answer) << c.name; }
    if (c.status == 412) { EXPECT_EQ(a.header.Get("ETag"), tag) << c.name; }
    EXPECT_EQ(Read("notes.html"), page) << c.name;
  }
  EXPECT_TRUE(Versions("notes").empty());

  // The limit itself passes, as does any +json type.
  Answer limit = ProgramPost("/_/api/notes.html", at_limit);
  EXPECT_EQ(limit.status, 200) << limit.body;
  EXPECT_EQ(limit.body, R"({"title":"Hi"})");
  Answer vendor = ProgramPost("/_/api/notes.html", R"({"title":"Vendor"})",
                              {{"Content-Type", "application/vnd.x+json; charset=utf-8"}});
  EXPECT_EQ(vendor.status, 200) << vendor.body;
  EXPECT_EQ(Read("notes.html"), DataHttpPage("Vendor"));
}

TEST_F(DataHTTP, AWriteChangesOnlyTheValueAndKeepsTheOldPage) {
  const std::string page = DataHttpPage("Hello");
  const std::string tag = Tag(page);
  // The data the page holds already: nothing is written, no version kept.
  Answer same = ProgramPost("/_/api/notes.html", R"({"title":"Hello"})", {{"If-Match", tag}});
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(same.header.Get("ETag"), tag);
  EXPECT_EQ(Read("notes.html"), page);
  EXPECT_TRUE(Versions("notes").empty());

  Answer changed = ProgramPost("/_/api/notes.html", R"({"title":"Bonjour"})", {{"If-Match", "\"" + tag + "\""}});
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.body, R"({"title":"Bonjour"})");
  EXPECT_EQ(Read("notes.html"), DataHttpPage("Bonjour"));
  EXPECT_EQ(changed.header.Get("ETag"), Tag(DataHttpPage("Bonjour")));
  std::vector<std::string> kept;
  for (const std::string& v : Versions("notes")) kept.push_back(Read(".corvanta/versions/notes/" + v));
  EXPECT_NE(std::find(kept.begin(), kept.end(), page), kept.end()) << "the old page is among the versions";
  // (Kept by its own file or by a copy, no version shares the page's file.)
  struct stat st {};
  ASSERT_EQ(::stat(tmp.Sub("notes.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], "external " + tmp.Sub("notes.html") + " " + DataHttpPage("Bonjour")) << "a program's write is an outside change";
  }
  // The old tag is stale now and names the new one; "*" takes any page.
  Answer stale = ProgramPost("/_/api/notes.html", R"({"title":"Late"})", {{"If-Match", tag}});
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(stale.header.Get("ETag"), Tag(DataHttpPage("Bonjour")));
  EXPECT_EQ(ProgramPost("/_/api/notes.html", R"({"title":"Any"})", {{"If-Match", "*"}}).status, 200);
  EXPECT_EQ(Read("notes.html"), DataHttpPage("Any"));
  // Rules in the query write by those rules, on a page without its own.
  Answer ruled = ProgramPost("/plain.html?data={t:h1}", R"({"t":"Ruled"})");
  EXPECT_EQ(ruled.status, 200) << ruled.body;
  EXPECT_EQ(ruled.body, R"({"t":"Ruled"})");
  EXPECT_EQ(Read("plain.html"), "<!DOCTYPE html><html><body><h1>Ruled</h1></body></html>");
  // The sidecar follows: the next read answers the new data.
  EXPECT_EQ(Do("GET", "/_/api/notes.html").body, R"({"title":"Any"})");
}

TEST_F(DataHTTP, APageWritesWithItsTokenAndIsToldAsSaved) {
  const std::string token = TokenOf("notes.html");
  ASSERT_EQ(token.size(), 64u);
  Answer a = PagePost("/_/api/notes.html", R"({"title":"Mine"})", {{"Save-Token", token}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(Read("notes.html"), DataHttpPage("Mine"));
  std::lock_guard lk(mu);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], "saved " + tmp.Sub("notes.html") + " " + DataHttpPage("Mine"));
}

TEST_F(DataHTTP, APagesWriteOverAnUnseenOutsideEditReportsIt) {
  const std::string token = TokenOf("notes.html");  // the folder has seen the page now
  Write("notes.html", DataHttpPage("Outside"));
  Answer a = PagePost("/_/api/notes.html", R"({"title":"Mine"})", {{"Save-Token", token}});
  ASSERT_EQ(a.status, 200) << a.body;
  std::lock_guard lk(mu);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], "external " + tmp.Sub("notes.html") + " " + DataHttpPage("Outside"));
  EXPECT_EQ(heard[1], "saved " + tmp.Sub("notes.html") + " " + DataHttpPage("Mine"));
}

TEST_F(DataHTTP, PagesThatCannotBeWrittenStayAsTheyAre) {
  const std::string latin1 = std::string(kHead) + "<body><h1>Caf\xE9</h1></body></html>";
  Write("latin.html", latin1);
  Answer enc = ProgramPost("/_/api/latin.html", R"({"title":"x"})");
  EXPECT_EQ(enc.status, 400);
  EXPECT_EQ(enc.body,
            R"({"error":"Unsupported encoding","message":"latin.html is not UTF-8, so it cannot be written through the data API without changing bytes outside the edit."})");
  EXPECT_EQ(Read("latin.html"), latin1);

  // Where the versions folder should be, a file: the old page cannot be kept.
  ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta/versions")));
  Write(".corvanta/versions/notes", "in the way");
  Answer kept = ProgramPost("/_/api/notes.html", R"({"title":"Lost?"})");
  EXPECT_EQ(kept.status, 409);
  EXPECT_EQ(kept.body,
            R"({"error":"Could not keep the current version","message":"The current version could not be stored in history, so nothing was written. Try again.","code":"backup-failed"})");
  EXPECT_EQ(Read("notes.html"), DataHttpPage("Hello"));
  std::lock_guard lk(mu);
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace fernwick::servedhost
