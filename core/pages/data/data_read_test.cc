// The data interface's read side through real requests to a mounted site.
#include <gtest/gtest.h>

#include "core/pages/server/mounted_site.h"
#include "core/shared/entity_tag/etag.h"

namespace fernwick::server {
namespace {

using testing::MountedSite;
using testing::RawResponse;

const std::string kNotes =
    "<!DOCTYPE html><html><head>"
    "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
    "{\"title\":\"h1\",\"items\":[\"li.item\",{\"name\":\".name\"}]}</script>"
    "</head><body><h1>  Hello </h1><ul>"
    "<li class=\"item\"><span class=\"name\">A</span></li>"
    "<li class=\"item\"><span class=\"name\">B</span></li>"
    "</ul></body></html>";

const std::string kStaleMarkTag = "<meta name=\"wisp-stale\" wisp=\"no-save\">";

class DataRead : public MountedSite {};

TEST_F(DataRead, ProgramReadByThePagesRules) {
  Open("notes.html", kNotes);
  RawResponse r = Send("GET", "/_/api/notes.html");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"title\":\"Hello\",\"items\":[{\"name\":\"A\"},{\"name\":\"B\"}]}");
  EXPECT_EQ(r.headers["etag"], specwire::Etag(kNotes));
  EXPECT_EQ(r.headers["etag"].size(), 16u);
  EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(r.headers["cache-control"], "no-store");
  EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
  EXPECT_FALSE(r.headers.contains("wisp-stale"));

  // The same page by rules in the query, on the page's own address and the API's.
  for (const std::string target : {"/notes.html?data={t:h1}", "/_/api/notes.html?data={t:h1}",
                                   "/_/api/Notes.HTML?data={t:h1}"}) {
    if (target.find("Notes") != std::string::npos) Open("Notes.HTML", kNotes);
    RawResponse q = Send("GET", target);
    EXPECT_EQ(q.status, 200) << target << " " << q.body;
    EXPECT_EQ(q.body, "{\"t\":\"Hello\"}") << target;
  }
  // A path below the document is read as the document.
  EXPECT_EQ(Send("GET", "/_/api/notes.html/more").body.substr(0, 17), "{\"title\":\"Hello\",");
  // ?meta brings the entity tag.
  RawResponse m = Send("GET", "/_/api/notes.html?meta");
  EXPECT_EQ(m.body, "{\"title\":\"Hello\",\"items\":[{\"name\":\"A\"},{\"name\":\"B\"}],\"__meta__\":{\"etag\":\"" +
                        specwire::Etag(kNotes) + "\",\"stale\":false}}");
  // The page itself is still served as a page.
  EXPECT_EQ(Send("GET", "/notes.html").headers["content-type"], "text/html; charset=utf-8");
}

TEST_F(DataRead, StalePages) {
  std::string page = kNotes;
  page.insert(page.find("</head>"), kStaleMarkTag);
  Open("notes.html", page);
  RawResponse r = Send("GET", "/_/api/notes.html?meta");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["wisp-stale"], "true");
  EXPECT_NE(r.body.find("\"__meta__\":{\"etag\":\"" + specwire::Etag(page) +
                        "\",\"stale\":true,\"why\":\"No page has recalculated since the last data write"),
            std::string::npos)
      << r.body;
  // Stale without ?meta still says so.
  EXPECT_NE(Send("GET", "/_/api/notes.html").body.find("\"__meta__\":{\"stale\":true,\"why\""), std::string::npos);
  // Query rules carry neither.
  RawResponse q = Send("GET", "/_/api/notes.html?data={t:h1}&meta");
  EXPECT_EQ(q.body, "{\"t\":\"Hello\"}");
  EXPECT_FALSE(q.headers.contains("wisp-stale"));
}

TEST_F(DataRead, Refusals) {
  Open("notes.html", kNotes);
  Open("plain.html", "<html><body><h1>x</h1></body></html>");
  Open("broken.html",
       "<html><head><script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">{title:</script></head></html>");
  home.Write("notes.txt", "text");
  struct Case {
    std::string target;
    int status;
    std::string body;  // the start of the body
  } cases[] = {
      {"/_/api", 400, "{\"error\":\"Missing path\",\"message\":\"Request a file, for example /_/api/notes.fernwick.\"}"},
      {"/_/api/", 400, "{\"error\":\"Missing path\""},
      {"/_/api/notes.txt", 404,
       "{\"error\":\"Unsupported file type\",\"message\":\"Only .html and .fernwick files publish a data API.\"}"},
      {"/_/api/notes.html?data=a&data=b", 400,
       "{\"error\":\"Invalid extraction rules\",\"message\":\"Provide exactly one data parameter.\","
       "\"example\":\"?data={title:\\\"h1\\\",items:\\\".item\\\"}\"}"},
      {"/notes.html?data=a&data=b", 400, "{\"error\":\"Invalid extraction rules\",\"message\":\"Provide exactly one"},
      {"/notes.html?data", 400,
       "{\"error\":\"Missing data parameter\",\"message\":\"Please provide extraction rules via ?data= parameter\""},
      {"/_/api/notes.html?data=", 400, "{\"error\":\"Missing data parameter\""},
      {"/_/api/notes.html?data=x&y=%zz", 400,
       "{\"error\":\"Invalid extraction rules\",\"message\":\"Failed to parse extraction rules. Check your JSON "
       "syntax.\",\"details\":\"the query string could not be decoded: "},
      {"/_/api/notes.html?data={t:", 400, "{\"error\":\"Invalid extraction rules\""},
      {"/_/api/notes.html?data={t:%22h1[%22}", 400,
       "{\"error\":\"Invalid CSS selector\",\"message\":\"One or more CSS selectors are invalid\""},
      {"/_/api/plain.html", 400,
       "{\"error\":\"No api rules tag\",\"message\":\"This page has no rules tag with data-rules-name~=\\\"api\\\".\"}"},
      {"/_/api/broken.html", 400,
       "{\"error\":\"Malformed api rules tag\",\"message\":\"The api rules tag body is not valid JSON.\""},
      {"/_/api/notes.html?range=A1:B2&data=x", 400, "{\"error\":\"Invalid sheet query\""},
      // A file the site may not read keeps the file road's own answer.
      {"/_/api/missing.html", 403, "{\"type\":\"about:blank\",\"title\":\"Read access required\""},
  };
  for (const Case& c : cases) {
    RawResponse r = Send("GET", c.target);
    EXPECT_EQ(r.status, c.status) << c.target << " " << r.body;
    EXPECT_EQ(r.body.substr(0, c.body.size()), c.body) << c.target;
    if (c.status != 403) {
      EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8") << c.target;
    }
  }
  // A file that is not a data document takes the file road, also with ?data.
  EXPECT_EQ(Send("GET", "/notes.txt?data=").status, 403);
}

}  // namespace
}  // namespace fernwick::server
