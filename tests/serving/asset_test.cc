// Files beside documents against the running program, on the site of a
// trusted folder (a folder the site may read without asking): entity tags
// and revalidation, ranges, encoded sidecars, attachment and sandbox rules,
// hidden folders, and the outside-folder page for a navigation to a file
// no site may read.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kOutsideFolderPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Outside this folder</title></head>"
    "<body style=\"font-family:system-ui,sans-serif;max-width:36em;margin:4em auto;padding:0 1em;"
    "line-height:1.5\"><h1 style=\"font-size:1.3em\">This file is outside this folder</h1>"
    "<p>Fernwick serves each folder at its own address, and this address only serves the folder it was "
    "opened for. To view the file, open it from your file manager.</p></body></html>";

// The content tag of bytes: "c", the size and the first 16 bytes of the
// SHA-256, in lower-case hexadecimal, quoted.
std::string ContentTag(const std::string& bytes) {
  return fmt::format("\"c{:x}-{}\"", bytes.size(), base::Sha256Hex(bytes).substr(0, 32));
}

class Assets : public ServingTest {
 protected:
  void SetUp() override {
    Put("proj/index.html", "<html><body><p>index</p></body></html>\n");
    f.KeepTrustedFoldersUnserved();  // the assets of the trusted folder's own site
    Launch({}, fmt::format(R"("workspaceFolders": [{{"path": "{}/proj"}}])", f.home));
    site = TrustedSite("proj");
    ASSERT_FALSE(site.empty());
    page = "http://" + site + "/proj/index.html";
  }
  RawAnswer Fetch(const std::string& target, const std::string& dest, const std::string& extra = "") {
    return Get(site, target, Subresource(dest, page) + extra);
  }
  std::string site, page;
};

TEST_F(Assets, EntityTagsRevalidationAndRanges) {
  const std::string css = "body { color: #123; }\n";
  Put("proj/style.css", css);
  RawAnswer a = Fetch("/proj/style.css", "style");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, css);
  EXPECT_TRUE(a.header["content-type"].starts_with("text/css")) << a.header["content-type"];
  EXPECT_EQ(a.header["etag"], ContentTag(css));
  EXPECT_EQ(a.header["cache-control"], "no-cache");
  EXPECT_EQ(a.header["x-content-type-options"], "nosniff");
  EXPECT_EQ(a.header["accept-ranges"], "bytes");
  EXPECT_FALSE(a.header["last-modified"].empty());
  EXPECT_EQ(a.header.count("content-disposition"), 0u);

  const std::string tag = ContentTag(css);
  struct Case {
    std::string if_none_match;
    int status;
  } cases[] = {
      {tag, 304},
      {"W/" + tag, 304},
      {"*", 304},
      {"\"c0-00\", " + tag, 304},
      {"\"c0-00\"", 200},
      {tag.substr(1), 200},  // unquoted: not the tag
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.if_none_match);
    RawAnswer r = Fetch("/proj/style.css", "style", "If-None-Match: " + c.if_none_match + "\r\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.status == 304 ? "" : css);
    EXPECT_EQ(r.header["etag"], tag);
  }

  // A change on disk changes the tag.
  Put("proj/style.css", css + "p{}\n");
  RawAnswer changed = Fetch("/proj/style.css", "style", "If-None-Match: " + tag + "\r\n");
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.header["etag"], ContentTag(css + "p{}\n"));

  // Byte ranges of a small file.
  std::string bin;
  for (int i = 0; i < 100; i++) bin.push_back(static_cast<char>(i));
  Put("proj/data.bin", bin);
  RawAnswer part = Fetch("/proj/data.bin", "empty", "Range: bytes=2-5\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header["content-range"], "bytes 2-5/100");
  EXPECT_EQ(part.body, bin.substr(2, 4));
  EXPECT_EQ(part.header["content-type"], "application/octet-stream");
  RawAnswer tail = Fetch("/proj/data.bin", "empty", "Range: bytes=-3\r\n");
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.header["content-range"], "bytes 97-99/100");
  EXPECT_EQ(tail.body, bin.substr(97));
  RawAnswer beyond = Fetch("/proj/data.bin", "empty", "Range: bytes=200-300\r\n");
  EXPECT_EQ(beyond.status, 416);

  // A file over 32 MiB gets a stamp tag (modification time in nanoseconds
  // and size) and still serves ranges.
  const std::string big_path = Put("proj/video.bin", std::string(40 << 20, 'v'));
  struct stat st {};
  ASSERT_EQ(::stat(big_path.c_str(), &st), 0);
  const uint64_t ns = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + st.st_mtim.tv_nsec;
  RawAnswer big = Fetch("/proj/video.bin", "video", "Range: bytes=0-9\r\n");
  EXPECT_EQ(big.status, 206);
  EXPECT_EQ(big.header["etag"], fmt::format("\"m{:x}-{:x}\"", ns, 40 << 20));
  EXPECT_EQ(big.header["content-range"], fmt::format("bytes 0-9/{}", 40 << 20));
  EXPECT_EQ(big.body, std::string(10, 'v'));
}

TEST_F(Assets, EncodedSidecarsAreSentWholeWithTheirEncoding) {
  // gzip of "export const answer = 42;\n".
  const std::string gz = base::Base64Decode("H4sIAAAAAAACA0utKMgvKlFIzs8rLlFIzCsuTy1SsFUwMbLmAgCjkEuSGgAAAA==").value_or("");
  ASSERT_FALSE(gz.empty());
  Put("proj/lib.js.gz", gz);
  RawAnswer a = Fetch("/proj/lib.js.gz", "script", "Range: bytes=0-3\r\nAccept-Encoding: identity\r\n");
  ASSERT_EQ(a.status, 200);  // never a range, whatever the encodings accepted
  EXPECT_EQ(a.body, gz);
  EXPECT_NE(a.header["content-type"].find("javascript"), std::string::npos) << a.header["content-type"];
  EXPECT_EQ(a.header["content-encoding"], "gzip");
  EXPECT_EQ(a.header["accept-ranges"], "none");
  EXPECT_EQ(a.header["content-length"], std::to_string(gz.size()));
  EXPECT_EQ(a.header["etag"], ContentTag(gz));
  EXPECT_EQ(a.header["cache-control"], "no-cache");
  EXPECT_TRUE(host->WaitForLine("Declining Range on encoded sidecar lib.js; serving full representation"));

  RawAnswer again = Fetch("/proj/lib.js.gz", "script", "If-None-Match: W/" + ContentTag(gz) + "\r\n");
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  const std::string head = RawExchange(port, "HEAD /proj/lib.js.gz HTTP/1.1\r\nHost: " + site +
                                                 "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(ParseAnswer(head).status, 200);
  EXPECT_NE(head.find("Content-Length: " + std::to_string(gz.size()) + "\r\n"), std::string::npos) << head;
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;  // no body

  // Brotli sidecars likewise; an upper-case suffix is no sidecar.
  Put("proj/data.json.br", "brotli bytes");
  RawAnswer br = Fetch("/proj/data.json.br", "empty");
  EXPECT_EQ(br.status, 200);
  EXPECT_EQ(br.header["content-encoding"], "br");
  EXPECT_TRUE(br.header["content-type"].starts_with("application/json")) << br.header["content-type"];
  Put("proj/up.js.GZ", gz);
  RawAnswer up = Fetch("/proj/up.js.GZ", "script", "Range: bytes=0-3\r\n");
  EXPECT_EQ(up.status, 206);
  EXPECT_EQ(up.header.count("content-encoding"), 0u);
  EXPECT_EQ(up.header["content-type"].find("javascript"), std::string::npos) << up.header["content-type"];
}

TEST_F(Assets, AttachmentsSandboxHiddenFoldersAndTheOutsideFolderPage) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  const std::string html = "<html><body><script>alert(1)</script></body></html>";
  Put("proj/pic.svg", svg);
  Put("proj/Assets-Report/r.html", html);
  Put("proj/Assets-Report/pic.png", "png");
  Put("proj/assets-x/app.fernwick", html);
  Put("proj/sub/r.html", html);
  Put("proj/.git/config", "secret");
  Put("proj/.hidden/style.css", "p{}");
  Put("elsewhere/x.png", "png");

  struct Case {
    std::string target, dest;
    int status;
    std::string type_prefix, disposition, policy;
  } cases[] = {
      // An image may still show an SVG, but opened as a page it downloads.
      {"/proj/pic.svg", "image", 200, "image/svg+xml", "attachment", ""},
      // Page types right inside an "assets-" folder (any case) download.
      {"/proj/Assets-Report/r.html", "document", 200, "text/html", "attachment", ""},
      {"/proj/Assets-Report/pic.png", "image", 200, "image/png", "", ""},
      {"/proj/assets-x/app.fernwick", "iframe", 200, "text/html; charset=utf-8", "attachment", ""},
      // The same page elsewhere renders (it carries no download mark).
      {"/proj/sub/r.html", "iframe", 200, "text/html", "", ""},
      // Hidden folders are never served, even inside a readable folder.
      {"/proj/.git/config", "empty", 404, "text/plain", "", ""},
      {"/proj/.hidden/style.css", "style", 404, "text/plain", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    RawAnswer a = Fetch(c.target, c.dest);
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_TRUE(a.header["content-type"].starts_with(c.type_prefix)) << a.header["content-type"];
    EXPECT_EQ(a.header["content-disposition"], c.disposition);
    EXPECT_EQ(a.header["content-security-policy"], c.policy);
    EXPECT_EQ(a.header["x-content-type-options"], "nosniff");
    if (c.status == 404) {
      EXPECT_EQ(a.body, "Not Found\n");
    }
  }

  // Paths that climb are cleaned first; what is left is read below the
  // home folder, never from the system's own folders. Escaped slashes and
  // dots are no separators to the router: such a path is not cleaned into
  // another one, and the file server refuses its climb.
  {
    RawAnswer a = Fetch("/proj/../../../etc/hostname", "empty");
    EXPECT_EQ(a.status, 301);
    EXPECT_EQ(a.header["location"], "/etc/hostname");
  }
  for (const std::string target :
       {"/proj/%2e%2e/%2e%2e/%2e%2e/etc/hostname", "/proj/..%2f..%2f..%2fetc/hostname", "/%2fetc/hostname"}) {
    SCOPED_TRACE(target);
    RawAnswer a = Fetch(target, "empty");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, "Not Found\n");
  }
  RawAnswer system = Fetch("/etc/hostname", "empty");
  EXPECT_EQ(system.status, 403);
  EXPECT_EQ(system.header["x-fernwick-error"], "read-access-required");

  // Links out of the folder: into the program's own configuration folder
  // (refused and logged), and to a file outside the home folder.
  std::filesystem::create_symlink(f.config_dir + "/config.json", f.home + "/proj/settings.json");
  std::ofstream(f.root + "/outside.txt") << "outside";
  std::filesystem::create_symlink(f.root + "/outside.txt", f.home + "/proj/outside.txt");
  for (const std::string target : {"/proj/settings.json", "/proj/outside.txt"}) {
    SCOPED_TRACE(target);
    RawAnswer a = Fetch(target, "empty");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, "Not Found\n");
  }
  EXPECT_TRUE(host->WaitForLine("Denying request for internal path " + f.config_dir + "/config.json"));

  // Typed into the address bar, a file that no site may read gets the
  // outside-folder page.
  RawAnswer outside = Get(site, "/elsewhere/x.png",
                          "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n");
  EXPECT_EQ(outside.status, 403);
  EXPECT_EQ(outside.body, kOutsideFolderPage);
  EXPECT_EQ(outside.header["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(outside.header["cache-control"], "no-store");
  EXPECT_EQ(outside.header["x-content-type-options"], "nosniff");
  EXPECT_EQ(outside.header["x-fernwick-error"], "outside-folder");

  // A page downloaded from the internet renders only sandboxed.
  const std::string marked = Put("proj/sub/downloaded.html", html);
  const std::string origin = "https://example.invalid/downloaded.html";
  if (::setxattr(marked.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes: the download mark cannot be set";
  }
  RawAnswer downloaded = Fetch("/proj/sub/downloaded.html", "document");
  EXPECT_EQ(downloaded.status, 200);
  EXPECT_EQ(downloaded.header["content-security-policy"], "sandbox");
  EXPECT_EQ(downloaded.body, html);
}

}  // namespace
}  // namespace fernwick::testing
