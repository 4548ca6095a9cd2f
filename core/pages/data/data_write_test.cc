// The data interface's write side through real requests to a mounted site.
#include <gtest/gtest.h>

#include "core/history/loss_guard/guard.h"
#include "core/history/atomic_save/atomic_write.h"
#include "core/pages/server/mounted_site.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::server {
namespace {

using testing::Headers;
using testing::MountedSite;
using testing::RawResponse;

const std::string kRulesTag =
    "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
    "{\"title\":\"h1\",\"items\":[\"li.item\",{\"name\":\".name\"}]}</script>";
const std::string kDataWriteNotes = "<!DOCTYPE html><html><head>" + kRulesTag +
                           "</head><body><h1>  Hello </h1><ul>"
                           "<li class=\"item\"><span class=\"name\">A</span></li>"
                           "<li class=\"item\"><span class=\"name\">B</span></li>"
                           "</ul></body></html>";
const std::string kDataWriteStaleMarkTag = "<meta name=\"wisp-stale\" wisp=\"no-save\">";

// A page with one sheet and a commit record c1.
const std::string kSheet =
    "<!doctype html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
    "data-rules-version=\"2\">{\"sheets\": \"[items=sheets]@codec(sheet)\"}</script></head><body>\n"
    "<div sheet-workbook><script type=\"application/json\" sheet-commit=\"\">"
    "{\"v\":2,\"doc\":\"d1\",\"gen\":\"1.00000001\",\"epoch\":1,\"commit\":\"c1\"}</script>\n"
    "<div items=\"sheets\">\n<section item data-id=\"s1\"><h2 bind=\"name\">Budget</h2>"
    "<table grid><colgroup><col data-id=\"a\" data-pos=\"a\"><col data-id=\"b\" data-pos=\"b\"></colgroup>\n"
    "<tbody>\n<tr data-id=\"r1\" data-pos=\"a\"><td>Rent</td><td n>450</td></tr>\n</tbody></table>"
    "</section>\n</div>\n</div></body></html>";

std::string Replace(std::string s, std::string_view from, std::string_view to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

class DataWrite : public MountedSite {
 protected:
  // A program's JSON write (no Origin, no Sec-Fetch-Site).
  RawResponse Write(const std::string& target, const std::string& body, Headers headers = {}) {
    bool typed = false;
    for (const auto& h : headers) typed = typed || h.first == "Content-Type";
    if (!typed) headers.insert(headers.begin(), {"Content-Type", "application/json"});
    headers.insert(headers.begin(), {"Host", host});
    return testing::RawRequest(port, "POST", target, headers, body);
  }
};

TEST_F(DataWrite, ChecksInOrder) {
  auto doc = Open("notes.html", kDataWriteNotes);
  const std::string tag = Tag(kDataWriteNotes);
  struct Case {
    std::string name, target, body;
    Headers headers;
    int status;
    std::string answer;  // the start of the answer's body
  } cases[] = {
      {"cross-site first", "/_/api/notes.html", "x", {{"Sec-Fetch-Site", "cross-site"}, {"Content-Type", "text/plain"}},
       403, "Forbidden\n"},
      {"another origin", "/_/api/notes.html", "{}", {{"Origin", "http://evil.localhost"}}, 403, "Forbidden\n"},
      {"text/plain", "/_/api/notes.html", "{\"title\":\"Hi\"}", {{"Content-Type", "text/plain"}}, 415,
       "{\"error\":\"Unsupported Media Type\",\"message\":\"A JSON write takes Content-Type: application/json.\"}"},
      {"missing path", "/_/api/", "{}", {}, 400, "{\"error\":\"Missing path\""},
      {"not a data file", "/_/api/notes.txt", "{}", {}, 404, "{\"error\":\"Unsupported file type\""},
      {"two rules", "/_/api/notes.html?data=a&data=b", "{}", {}, 400,
       "{\"error\":\"Invalid extraction rules\",\"message\":\"Provide exactly one data parameter.\""},
      {"timeout 499", "/_/api/notes.html?recalculate=wait&timeout=499", "{}", {}, 400,
       "{\"error\":\"Invalid timeout\",\"message\":\"timeout is a whole number of milliseconds from 500 to 15000.\"}"},
      {"timeout 15001", "/_/api/notes.html?recalculate=wait&timeout=15001", "{}", {}, 400, "{\"error\":\"Invalid timeout\""},
      {"recalculate now", "/_/api/notes.html?recalculate=now", "{}", {}, 400,
       "{\"error\":\"Invalid recalculate\",\"message\":\"recalculate takes one value: wait.\"}"},
      {"recalculate with query rules", "/_/api/notes.html?data={t:h1}&recalculate=wait", "{}", {}, 400,
       "{\"error\":\"Invalid recalculate\""},
      {"page without token", "/_/api/notes.html", "{}", {{"Sec-Fetch-Site", "same-origin"}}, 403,
       "{\"error\":\"Save-Token required\",\"message\":\"A page writes JSON only with the target file's Save-Token "
       "header.\"}"},
      {"page with another token", "/_/api/notes.html", "{}", {{"Sec-Fetch-Site", "same-origin"}, {"Save-Token", "x"}},
       403, "{\"error\":\"Save-Token required\""},
      {"program, unregistered page", "/_/api/other.html", "{}", {}, 403,
       "{\"error\":\"Not writable\",\"message\":\"Open this document in Fernwick, or keep it in a trusted folder, "
       "before writing to it.\"}"},
      {"too large", "/_/api/notes.html", "{\"title\":\"Hi\"}" + std::string(1048577 - 14, ' '), {}, 413,
       "{\"error\":\"Payload Too Large\",\"message\":\"The JSON body is limited to 1 MB.\"}"},
      {"not JSON", "/_/api/notes.html", "{title:", {}, 400,
       "{\"error\":\"Invalid JSON body\",\"message\":\"The request body is not valid JSON.\"}"},
      {"stale If-Match", "/_/api/notes.html", "{\"title\":\"Hi\"}", {{"If-Match", "0123456789abcdef"}}, 412,
       "{\"error\":\"Precondition Failed\",\"message\":\"notes.html changed since you read it. Nothing was written.\","
       "\"etag\":\"" + tag + "\"}"},
      {"unknown key", "/_/api/notes.html", "{\"nope\":1}", {{"If-Match", tag}}, 400,
       "{\"error\":\"Write rejected\""},
  };
  home.Write("other.html", kDataWriteNotes);
  for (const Case& c : cases) {
    RawResponse r = Write(c.target, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(r.body.substr(0, c.answer.size()), c.answer) << c.name;
    if (c.status == 412) {
      EXPECT_EQ(r.headers["etag"], tag);
    }
  }
  EXPECT_EQ(*base::ReadFile(doc->Path()), kDataWriteNotes);

  // Writes by address need a data key.
  RawResponse bare = Write("/notes.html", "{}");
  EXPECT_EQ(bare.status, 405);
  EXPECT_EQ(bare.headers["allow"], "GET, HEAD");
  EXPECT_EQ(Write("/_/notes.html?data=x", "{}").status, 405);

  // Exactly 1 MiB is read.
  RawResponse full = Write("/_/api/notes.html", "{\"title\":\"Hi\"}" + std::string(1048576 - 14, ' '),
                           {{"If-Match", tag}});
  EXPECT_EQ(full.status, 200) << full.body;
}

TEST_F(DataWrite, WritesChangeOnlyTheTouchedBytes) {
  auto doc = Open("notes.html", kDataWriteNotes);
  RawResponse r = Write("/_/api/notes.html?meta", "{\"title\":\"Hi\"}", {{"If-Match", Tag(kDataWriteNotes)}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string want = Replace(kDataWriteNotes, "<h1>  Hello </h1>", "<h1>Hi</h1>");
  EXPECT_EQ(*base::ReadFile(doc->Path()), want);
  EXPECT_EQ(r.headers["etag"], Tag(want));
  EXPECT_EQ(r.body, "{\"title\":\"Hi\",\"items\":[{\"name\":\"A\"},{\"name\":\"B\"}],\"__meta__\":{\"etag\":\"" +
                        Tag(want) + "\",\"changed\":true,\"recalculated\":false,\"stale\":false}}");
  // A program naming the exact version keeps the replaced bytes; the written ones are the newest.
  EXPECT_EQ(VersionBytes(*doc), (std::vector<std::string>{want, kDataWriteNotes}));

  // The same write by query rules on the page's own address, without meta.
  RawResponse q = Write("/notes.html?d%61ta={t:h1}&meta", "{\"t\":\"Ho\"}", {{"If-Match", Tag(want)}});
  ASSERT_EQ(q.status, 200) << q.body;
  EXPECT_EQ(q.body, "{\"t\":\"Ho\"}");
  EXPECT_EQ(*base::ReadFile(doc->Path()), Replace(kDataWriteNotes, "<h1>  Hello </h1>", "<h1>Ho</h1>"));

  // The page itself writes with its Save-Token.
  const std::string before = *base::ReadFile(doc->Path());
  RawResponse p = Write("/_/api/notes.html", "{\"title\":\"Page\"}",
                        {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://" + host}, {"Save-Token", doc->Token()}});
  ASSERT_EQ(p.status, 200) << p.body;
  EXPECT_EQ(*base::ReadFile(doc->Path()), Replace(before, "<h1>Ho</h1>", "<h1>Page</h1>"));
}

// Write after write (each taking what the last one learnt of the page it
// wrote): a page's floor tag and everything the rules do not touch stay, also
// after the targets where the markup is not plain, and texts that name
// what the page looks are only text.
TEST_F(DataWrite, WriteAfterWriteChangesOnlyTheTarget) {
  const std::string page =
      Replace(Replace(kDataWriteNotes, "<head>", "<head><meta name=\"wisp-blockeditor-format\" content=\"3\">"), "</ul>",
              "</ul><table><tr><td>kept</td></tr></table><p>a<div>b</div>");
  auto doc = Open("notes.html", page);
  std::string now = page;
  const std::pair<std::string, std::string> writes[] = {
      {"Hi", "<h1>Hi</h1>"},
      {"<meta name=\\\"wisp-blockeditor-format\\\" content=\\\"9\\\"> merge <article>",
       "<h1>&lt;meta name=\"wisp-blockeditor-format\" content=\"9\"&gt; merge &lt;article&gt;</h1>"},
      {"Back", "<h1>Back</h1>"},
  };
  for (const auto& [title, h1] : writes) {
    RawResponse r = Write("/_/api/notes.html", "{\"title\":\"" + title + "\"}", {{"If-Match", Tag(now)}});
    ASSERT_EQ(r.status, 200) << title << ": " << r.body;
    now = Replace(page, "<h1>  Hello </h1>", h1);
    EXPECT_EQ(*base::ReadFile(doc->Path()), now) << title;
    EXPECT_EQ(r.headers["etag"], Tag(now)) << title;
  }
}

// The replaced bytes are in the history before the file is replaced: the
// page's last write is its newest version (published after the answer),
// and bytes changed outside are stored before a page's own write replaces
// them; the written bytes become the newest version.
TEST_F(DataWrite, ReplacedBytesAreInTheHistoryBeforeTheWrite) {
  auto doc = Open("notes.html", kDataWriteNotes);
  const std::string program = Replace(kDataWriteNotes, "<h1>  Hello </h1>", "<h1>Hi</h1>");
  ASSERT_EQ(Write("/_/api/notes.html", "{\"title\":\"Hi\"}", {{"If-Match", Tag(kDataWriteNotes)}}).status, 200);
  ASSERT_EQ(Write("/_/api/notes.html", "{\"title\":\"Hi\"}", {{"If-Match", Tag(program)}}).status, 200);
  EXPECT_EQ(VersionBytes(*doc), (std::vector<std::string>{program, kDataWriteNotes}));

  const std::string outside = Replace(kDataWriteNotes, "<h1>  Hello </h1>", "<h1>Outside</h1>");
  ASSERT_TRUE(base::WriteFile(doc->Path(), outside));
  RawResponse p = Write("/_/api/notes.html", "{\"title\":\"Page\"}",
                        {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://" + host}, {"Save-Token", doc->Token()}});
  ASSERT_EQ(p.status, 200) << p.body;
  const std::string page = Replace(kDataWriteNotes, "<h1>  Hello </h1>", "<h1>Page</h1>");
  EXPECT_EQ(*base::ReadFile(doc->Path()), page);
  EXPECT_EQ(VersionBytes(*doc), (std::vector<std::string>{page, outside, program, kDataWriteNotes}));

  // A program naming the exact version gets the newest version's name as kept.
  ASSERT_EQ(Write("/_/api/notes.html", "{\"title\":\"Again\"}", {{"If-Match", Tag(page)}}).status, 200);
  EXPECT_EQ(VersionBytes(*doc).size(), 5u);
}

TEST_F(DataWrite, ProgramsMustReadBeforeRemovingData) {
  auto doc = Open("notes.html", kDataWriteNotes);
  RawResponse r = Write("/_/api/notes.html", "{\"title\":null}");
  EXPECT_EQ(r.status, 428);
  EXPECT_EQ(r.headers["etag"], Tag(kDataWriteNotes));
  EXPECT_EQ(r.body,
            "{\"error\":\"Read first\",\"message\":\"This write would remove data. Read the document first and send "
            "its etag as If-Match.\",\"code\":\"read-required\",\"etag\":\"" +
                Tag(kDataWriteNotes) + "\",\"wouldRemove\":{\"items\":0,\"values\":1,\"paths\":[\"api.title\"]}}");
  EXPECT_EQ(*base::ReadFile(doc->Path()), kDataWriteNotes);

  // With the read's entity tag the write goes through, and the guard keeps an event.
  RawResponse ok = Write("/_/api/notes.html", "{\"title\":null,\"items\":[]}", {{"If-Match", Tag(kDataWriteNotes)}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  srv->GuardQueue().Settle();
  auto pending = srv->guard_link().PendingEvent(*doc, doc->HistoryKey());
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->Status, "pending");
}

TEST_F(DataWrite, SheetPatchesAndOrderedPages) {
  auto doc = Open("sheet.html", kSheet);
  RawResponse r = Write("/_/api/sheet.html", "{\"patch\":[{\"range\":\"B1\",\"values\":[[99]]}]}",
                        {{"If-Match", Tag(kSheet)}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string now = *base::ReadFile(doc->Path());
  EXPECT_EQ(r.body, "{\"etag\":\"" + Tag(now) + "\",\"changed\":{\"cells\":1,\"rows\":0},\"recalculated\":false,"
                    "\"stale\":false}");
  EXPECT_EQ(r.headers["etag"], Tag(now));
  EXPECT_TRUE(base::Contains(now, "<td n>99</td>")) << now;
  // The ordered page's new commit record follows c1.
  EXPECT_TRUE(base::Contains(now, "\"parent\":\"c1\"")) << now;
  // recalculate=wait takes no patch.
  RawResponse w = Write("/_/api/sheet.html?recalculate=wait", "{\"patch\":[{\"range\":\"B1\",\"values\":[[1]]}]}");
  EXPECT_EQ(w.status, 400);
  EXPECT_EQ(w.body, "{\"error\":\"Invalid recalculate\",\"message\":\"recalculate=wait does not take a sheet patch.\"}");
}

TEST_F(DataWrite, StaleWriteWithNoTabAnswersNoBrowserAtOnce) {
  const std::string page = Replace(kDataWriteNotes, "</head>", kDataWriteStaleMarkTag + "</head>");
  Open("notes.html", page);
  RawResponse r = Write("/_/api/notes.html?recalculate=wait&meta", "{\"title\":\"Hi\"}", {{"If-Match", Tag(page)}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers["wisp-stale"], "true");
  EXPECT_TRUE(base::Contains(r.body, "\"recalculated\":false,\"stale\":true,\"code\":\"no-browser\",\"why\":\"The "
                                     "write succeeded, but no open tab or hidden browser could recalculate it."))
      << r.body;
  // Without a wait the default why.
  RawResponse plain = Write("/_/api/notes.html", "{\"title\":\"Ho\"}");
  EXPECT_TRUE(base::Contains(plain.body, "\"__meta__\":{\"stale\":true,\"why\":\"This write updated inputs"))
      << plain.body;
}

TEST_F(DataWrite, FailedWriteLeavesNoVersionOfUnwrittenBytes) {
  auto doc = Open("notes.html", kDataWriteNotes);
  docwrite::WriteEnv env;
  env.rename = [](const versions::Folder&, std::string_view, std::string_view) -> base::Status {
    return base::Fail("rename refused");
  };
  env.sleep = [](std::chrono::milliseconds) {};
  srv->save().SetWriteEnv(env);
  RawResponse r = Write("/_/api/notes.html", "{\"title\":\"Hi\"}", {{"If-Match", Tag(kDataWriteNotes)}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "{\"error\":\"Write failed\",\"message\":\"write error\"}");
  EXPECT_EQ(*base::ReadFile(doc->Path()), kDataWriteNotes);
  EXPECT_EQ(VersionBytes(*doc), std::vector<std::string>{kDataWriteNotes});
}

}  // namespace
}  // namespace fernwick::server

namespace fernwick::server {
namespace {

// With no history yet the replaced bytes are their only copy: when they
// cannot be kept, nothing is written.
TEST_F(DataWrite, NoWriteWhenTheOnlyCopyCannotBeKept) {
  auto doc = Open("notes.html", kDataWriteNotes);
  // The history folder cannot be made: a file stands where it would go.
  ASSERT_TRUE(base::MkdirAll(home.Outside("config"), 0700));
  ASSERT_TRUE(base::WriteFile(home.Outside("config/versions"), "not a folder"));
  RawResponse r = Write("/_/api/notes.html", "{\"title\":\"Hi\"}",
                        {{"Sec-Fetch-Site", "same-origin"}, {"Save-Token", doc->Token()}});
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(r.body,
            "{\"error\":\"Could not keep the current version\",\"message\":\"The current version could not be stored "
            "in history, so nothing was written. Try again.\",\"code\":\"recovery-unavailable\"}");
  EXPECT_EQ(*base::ReadFile(doc->Path()), kDataWriteNotes);
}

}  // namespace
}  // namespace fernwick::server
