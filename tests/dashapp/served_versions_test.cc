// The versions of a document in a trusted folder, with trusted folders
// served (the default), through the dashboard of the running program in
// headless chromium: the Recent link leads to the served folder's page of
// the document, which lists the versions of both saves and restores one.
// The settings also keep a legacy trusted folder that is gone for now,
// listed as missing.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
std::string Page(int n) {
  return fmt::format("<!DOCTYPE html><html><head><title>t</title></head><body><p>{}</p></body></html>", n);
}
std::string Attr(const std::string& page, const std::string& attr) {
  std::string value;
  RE2::PartialMatch(page, RE2("(?s)<html[^>]*\\s" + attr + "=\"([^\"]*)\""), &value);
  return value;
}
std::string Text(const json::Value& v, std::string_view key) {
  const json::Value* m = v.IsObject() ? v.object().Find(key) : nullptr;
  return m && m->IsString() ? m->string() : "";
}
std::vector<std::string> Texts(const json::Value& v, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* m = v.IsObject() ? v.object().Find(key) : nullptr;
  if (m && m->IsArray()) {
    for (const json::Value& e : m->array()) out.emplace_back(e.StringOr(""));
  }
  return out;
}

TEST(ServedVersionsInChromium, TheRecentLinkShowsAndRestoresAServedDocumentsVersions) {
  HostFolders f;
  const int port = FreePort();
  const std::string opens = RecordOpens(f);
  fs::create_directories(f.home + "/Notes");
  const std::string doc = f.home + "/Notes/page.html";
  std::ofstream(doc, std::ios::binary) << Page(0);
  // A page of another trusted folder, and a link to it inside this one.
  fs::create_directories(f.home + "/Other");
  const std::string secret = "<!DOCTYPE html><html><body><p>not-this-folders</p></body></html>";
  std::ofstream(f.home + "/Other/secret.html", std::ios::binary) << secret;
  fs::create_symlink(f.home + "/Other/secret.html", f.home + "/Notes/elsewhere.html");
  const std::string unplugged = f.home + "/Unplugged/Projects";
  f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {}, "trustedFolders": ["{}/Notes", "{}/Other", "{}"]}})",
                            port, f.home, f.home, unplugged));
  auto host = HostProcess::Start(f, {"--no-tray", doc});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  std::string url;
  for (int i = 0; i < 400 && url.empty(); ++i) {
    auto lines = FileLines(opens);
    if (!lines.empty()) url = lines[0];
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Served under the folder's own name, as trusted folders are by default.
  const std::string prefix = fmt::format("http://notes.fernwick.localhost:{}/", port);
  ASSERT_TRUE(url.starts_with(prefix)) << url;
  const std::string site = prefix.substr(7, prefix.size() - 8);

  // Two saves as the page's tab makes them.
  RawAnswer loaded = Request(port, site, "/page.html", "GET", "Sec-Fetch-Dest: document\r\n");
  ASSERT_EQ(loaded.status, 200);
  const std::string token = Attr(loaded.body, "savetoken");
  std::string etag = Attr(loaded.body, "documentetag");
  ASSERT_FALSE(token.empty()) << loaded.body;
  for (int n = 1; n <= 2; ++n) {
    const std::string body = Page(n);
    RawAnswer saved = ParseAnswer(RawExchange(
        port, fmt::format("POST /_/save/{} HTTP/1.1\r\nHost: {}\r\nSec-Fetch-Site: same-origin\r\nContent-Type: "
                          "text/html\r\nIf-Match: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                          token, site, etag, body.size(), body)));
    ASSERT_EQ(saved.status, 200) << saved.body;
    auto v = json::Read(saved.body);
    ASSERT_TRUE(v);
    etag = std::string((*v)["etag"].StringOr(""));
  }
  ASSERT_NE(Slurp(doc).find("<p>2</p>"), std::string::npos);

  base::ProcessOptions o;
  auto node = base::LookPath("node");
  ASSERT_TRUE(node) << "node is not installed (scripts/setup installs it)";
  o.argv = {*node, std::string(DASHAPP_TESTS_DIR) + "/drive_served_versions.mjs",
            fmt::format("http://fernwick.localhost:{}/", port), "page.html", unplugged, DASHAPP_SHOTS};
  auto run = base::Run(o, "", std::chrono::seconds(300));
  ASSERT_TRUE(run) << run.error().message();
  auto parsed = json::Read(run->out);
  ASSERT_TRUE(parsed) << run->out << run->err;
  const json::Value& seen = *parsed;
  EXPECT_EQ(Text(seen, "error"), "") << run->out;

  // The legacy folder that is gone kept its trust and is listed as missing.
  EXPECT_EQ(Text(seen, "missingState"), "missing");
  EXPECT_NE(f.ReadConfig().find(unplugged), std::string::npos) << f.ReadConfig();

  // The Recent link went to the folder's page of the document, whose list
  // holds what each save wrote and what the first one replaced, newest
  // first; a fresh load lists the same.
  EXPECT_TRUE(RE2::FullMatch(Text(seen, "followed"), "/roots/[0-9a-f]{16}/document\\?path=page\\.html&panel=versions"))
      << Text(seen, "followed");
  EXPECT_EQ(Texts(seen, "reloaded"), Texts(seen, "listed"));
  EXPECT_EQ(Texts(seen, "texts"), (std::vector<std::string>{Page(2), Page(1), Page(0)})) << run->out;
  EXPECT_EQ(Text(seen, "heading"), "page.html");

  // Restoring the oldest put the page before the first save back on disk.
  EXPECT_EQ(Text(seen, "restoreNote"), "Restored.");
  EXPECT_NE(Slurp(doc).find("<p>0</p>"), std::string::npos) << Slurp(doc);

  // A name no version has is missing.
  const json::Value* status = seen.IsObject() ? seen.object().Find("unknownStatus") : nullptr;
  EXPECT_TRUE(status && status->IsNumber() && status->number().value() == 404);
  EXPECT_EQ(Text(seen, "unknownBody"), "{\"error\":\"Not Found\",\"reason\":\"missing\"}\n");
  EXPECT_TRUE(Texts(seen, "errors").empty()) << run->out;

  // Neither a link out of the folder nor a path that climbs out reaches the
  // page of the other folder.
  const json::Value* outside = seen.IsObject() ? seen.object().Find("outside") : nullptr;
  ASSERT_TRUE(outside && outside->IsArray() && outside->array().size() == 4) << run->out;
  for (const json::Value& r : outside->array()) {
    const json::Value* st = r.object().Find("status");
    ASSERT_TRUE(st && st->IsNumber());
    EXPECT_GE(st->number().value(), 400) << Text(r, "other") << " " << Text(r, "verb");
    EXPECT_EQ(Text(r, "body").find("not-this-folders"), std::string::npos) << Text(r, "body");
  }

  if (::testing::Test::HasFailure()) {
    for (const std::string& line : host->Lines()) std::cerr << "host: " << line << "\n";
  }
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
