// Registered documents against the running program: the <html> start tag
// and headers of a page load and of a script fetch, the first-open version,
// and the exact bytes on disk through /_/read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <re2/re2.h>

#include "lib/base/crypto.h"
#include "lib/json/reader.h"
#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kAdminCookie = "Set-Cookie: isAdminOfCurrentResource=true; Path=/; SameSite=Lax\r\n";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A member of a JSON object as text or number ("" or -1 when absent).
std::string Str(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  return m ? std::string(m->StringOr("")) : "";
}
int64_t Int(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  return m ? m->IntOr(-1) : -1;
}

// The header block of a raw answer.
std::string Head(const std::string& raw) { return raw.substr(0, raw.find("\r\n\r\n") + 2); }

class RegisteredPage : public ServingTest {};

TEST_F(RegisteredPage, StartTagHeadersFirstVersionAndBytesOnDisk) {
  struct Case {
    std::string rel, bytes;
    std::string id;    // the page id the served tag carries ("" for none, "new" for a fresh one)
    std::string rest;  // the page's own attributes as served
    std::string open;  // the tag's name as the page writes it
  } cases[] = {
      {"notes/page.html",
       "<!doctype html>\n<html lang=\"en\" data-x='1'><head><title>t</title></head><body><p>hello</p></body></html>\n",
       "", " lang=\"en\" data-x='1'", "<html"},
      // An app document's page id comes first as documentid, in lower case,
      // in place of its fernwickid.
      {"notes/app.fernwick",
       "<!doctype html>\n<HTML lang=\"de\" fernwickid=\"0F1E2D3C-4B5A-4697-8877-665544332211\" class=\"c\">"
       "<body><p>app</p></body></HTML>\n",
       "0f1e2d3c-4b5a-4697-8877-665544332211", " lang=\"de\" class=\"c\"", "<HTML"},
      // One without a page id gets a new one in the served copy only.
      {"notes/fresh.fernwick", "<html><body><p>fresh</p></body></html>", "new", "", "<html"},
  };
  std::vector<std::string> docs;
  for (const Case& c : cases) docs.push_back(Put(c.rel, c.bytes));
  Launch(docs);

  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.rel);
    const SiteURL page = Opened(i);
    const std::string etag = base::Sha256Hex(c.bytes).substr(0, 16);

    // A page load: the token pair, then the entity tag and the page id,
    // then the page's own attributes; no ETag header.
    std::string raw = RawGet(page.host, page.path, "Sec-Fetch-Dest: document\r\n");
    RawAnswer load = ParseAnswer(raw);
    ASSERT_EQ(load.status, 200) << raw;
    const std::string token = StartTagAttr(load.body, "savetoken");
    ASSERT_EQ(token.size(), 43u) << load.body;
    std::string id;
    if (c.id == "new") {
      const std::string fresh = StartTagAttr(load.body, "documentid");
      EXPECT_TRUE(RE2::FullMatch(fresh, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
          << HTMLStartTag(load.body);
      id = " documentid=\"" + fresh + "\"";
    } else if (!c.id.empty()) {
      id = " documentid=\"" + c.id + "\"";
    }
    EXPECT_TRUE(RE2::FullMatch(token, "[A-Za-z0-9_-]{43}")) << token;
    EXPECT_EQ(HTMLStartTag(load.body), c.open + " savetoken=\"" + token + "\" fernwicktoken=\"" + token +
                                           "\" documentetag=\"" + etag + "\"" + id + c.rest + ">");
    EXPECT_NE(load.body.find("</p></body>"), std::string::npos);
    EXPECT_EQ(load.header["cache-control"], "no-store");
    EXPECT_EQ(load.header["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(load.header["vary"], "Wisp-Source");
    EXPECT_EQ(load.header.count("etag"), 0u);
    EXPECT_NE(Head(raw).find(kAdminCookie), std::string::npos) << Head(raw);

    // A script fetch of the same page: no token, the same entity tag and id,
    // the same cookie and headers.
    raw = RawGet(page.host, page.path, Subresource("script", "http://" + page.host + page.path));
    RawAnswer script = ParseAnswer(raw);
    ASSERT_EQ(script.status, 200) << raw;
    EXPECT_EQ(HTMLStartTag(script.body), c.open + " documentetag=\"" + etag + "\"" + id + c.rest + ">");
    EXPECT_EQ(script.body.find("savetoken"), std::string::npos);
    EXPECT_EQ(script.header["cache-control"], "no-store");
    EXPECT_EQ(script.header["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(script.header["vary"], "Wisp-Source");
    EXPECT_NE(Head(raw).find(kAdminCookie), std::string::npos) << Head(raw);

    // A load without "Sec-Fetch-Dest" counts as a page load.
    RawAnswer plain = Get(page.host, page.path);
    EXPECT_EQ(HTMLStartTag(plain.body), HTMLStartTag(load.body));

    // A path below the document serves the document.
    RawAnswer below = Get(page.host, page.path + "/edit", "Sec-Fetch-Dest: document\r\n");
    EXPECT_EQ(below.status, 200);
    EXPECT_EQ(StartTagAttr(below.body, "savetoken"), token);

    // The bytes on disk, exactly, and the file itself untouched by serving.
    EXPECT_EQ(Slurp(docs[i]), c.bytes);
    RawAnswer read = Get(page.host, "/_/read/" + token);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, c.bytes);
    EXPECT_EQ(read.header["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(read.header["cache-control"], "no-store");

    // The first serve kept the bytes read as the one version; later serves
    // kept nothing more.
    RawAnswer list = Get(page.host, "/_/versions/" + token);
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(list.header["content-type"], "application/json");
    auto v = json::Read(list.body);
    ASSERT_TRUE(v && v->IsObject()) << list.body;
    EXPECT_EQ(Str(*v, "name"), c.rel.substr(c.rel.find('/') + 1));
    const json::Value* versions = v->Find("versions");
    ASSERT_TRUE(versions && versions->IsArray()) << list.body;
    ASSERT_EQ(versions->array().size(), 1u) << list.body;
    const json::Value& first = versions->array()[0];
    EXPECT_EQ(Int(first, "size"), static_cast<int64_t>(c.bytes.size())) << list.body;
    std::string name = Str(first, "name");
    RawAnswer version = Get(page.host, "/_/version/" + token + "/" + name);
    EXPECT_EQ(version.status, 200) << version.body;
    EXPECT_EQ(version.body, c.bytes);
  }

  // A token that names no document.
  RawAnswer bad = Get(Opened(0).host, "/_/read/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_EQ(bad.status, 401);
  EXPECT_EQ(bad.body, "{\"code\":\"unauthorized\",\"error\":\"invalid token\",\"msg\":\"invalid token\",\"ok\":false}\n");
}

TEST_F(RegisteredPage, ReadAnswersTheFileAsChangedOnDiskAndASourceLoadGetsNoToken) {
  const std::string bytes = "<html><body><p>one</p></body></html>";
  const std::string doc = Put("notes/page.html", bytes);
  Launch({doc});
  const SiteURL page = Opened();
  const std::string token = TokenOf(page);
  ASSERT_FALSE(token.empty());

  // Changed behind the program's back: the read route and the next serve
  // see the new bytes, with their own entity tag.
  const std::string changed = "<html data-n=\"2\"><body><p>two \xc3\xa9</p></body></html>";
  Put("notes/page.html", changed);
  EXPECT_EQ(Get(page.host, "/_/read/" + token).body, changed);
  RawAnswer load = Get(page.host, page.path, "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(StartTagAttr(load.body, "documentetag"), base::Sha256Hex(changed).substr(0, 16));
  EXPECT_EQ(StartTagAttr(load.body, "savetoken"), token);

  // A load of the page's source: no token, still the entity tag.
  RawAnswer source = Get(page.host, page.path, "Sec-Fetch-Dest: document\r\nWisp-Source: 1\r\n");
  EXPECT_EQ(HTMLStartTag(source.body),
            "<html documentetag=\"" + base::Sha256Hex(changed).substr(0, 16) + "\" data-n=\"2\">");

  // Replaced by a link into a hidden folder: the registration stands, but
  // neither route reads through the link.
  Put("notes/.private/secret.html", "<html><body>secret</body></html>");
  std::filesystem::remove(doc);
  std::filesystem::create_symlink(f.home + "/notes/.private/secret.html", doc);
  RawAnswer read = Get(page.host, "/_/read/" + token);
  EXPECT_EQ(read.status, 404);
  EXPECT_EQ(read.body, "{\"code\":\"not-found\",\"error\":\"not found\",\"msg\":\"not found\",\"ok\":false}\n");
  EXPECT_TRUE(host->WaitForLine("Refusing to read " + doc + ": resolves to a protected location"));
  // The page road still knows the registration under its own path and
  // refuses the link as that document: 404 and a log line, no question.
  RawAnswer served = Get(page.host, page.path, "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(served.status, 404);
  EXPECT_EQ(served.body.find("secret"), std::string::npos);
  EXPECT_TRUE(host->WaitForLine("Refusing to serve " + doc + ": resolves to a protected location"));
}

}  // namespace
}  // namespace fernwick::testing
