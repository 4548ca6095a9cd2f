#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/pages/server/mounted_site.h"
#include "lib/base/file_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::server {
namespace {

using testing::Headers;
using testing::MountedSite;
using testing::RawResponse;

// A site whose page notes/plan.html was opened, so that its folder is
// readable. A file is kept once its change time has settled: Settle waits
// for that, Fresh stamps a new change time (the kept files are then let go
// and the next answer is read from the file).
class KeptAssets : public MountedSite {
 protected:
  void SetUp() override {
    MountedSite::SetUp();
    ASSERT_TRUE(reg->Register(home.Write("notes/plan.html"), session::ViaOpened));
  }
  static void Settle(const std::string& path) {
    for (int i = 0;; i++) {
      ASSERT_LT(i, 5000) << path << " never settled";
      auto id = base::RegularFileIdentity(path);
      ASSERT_TRUE(id) << path;
      if (base::SettledBefore(*id, base::FileClockNowNs())) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  static void Fresh(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0644), 0) << path; }
  // The whole answer as sent, its Date line left out.
  std::string Raw(const std::string& method, const std::string& target, const Headers& headers = {}) {
    int fd = testing::ConnectLoopback(port);
    if (fd < 0) return "";
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    req += "Connection: close\r\n\r\n";
    EXPECT_TRUE(testing::SendAll(fd, req));
    std::string data;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) data.append(buf, static_cast<size_t>(n));
    ::close(fd);
    const size_t date = data.find("\r\nDate: ");
    if (date != std::string::npos) data.erase(date, data.find("\r\n", date + 2) - date);
    // A multipart answer's boundary is drawn at random.
    if (const size_t at = data.find("boundary="); at != std::string::npos) {
      const std::string boundary = data.substr(at + 9, data.find("\r\n", at) - at - 9);
      for (size_t p; (p = data.find(boundary)) != std::string::npos;) data.replace(p, boundary.size(), "BOUNDARY");
    }
    return data;
  }
};

TEST_F(KeptAssets, AKeptFileIsAnsweredByteForByteAsTheFileItself) {
  const std::string small = "body{color:red}\n";
  std::string large(300 << 10, 'x');
  for (size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>('a' + i % 26);
  home.Write("notes/style.css", small);
  home.Write("notes/large.bin", large);
  // The fields that follow from the name: an SVG's disposition, a script
  // in an "assets-" folder sent as an attachment, a module open tabs follow.
  home.Write("notes/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  home.Write("notes/assets-a/app.js", "let a = 1;\n");
  home.Write("notes/assets-a/logo.SVGZ", "zz");
  home.Write("notes/app.mjs", "export {};\n");
  const std::string tag = Send("GET", "/notes/style.css").headers["etag"];
  const std::string date = Send("GET", "/notes/style.css").headers["last-modified"];
  const std::string large_tag = Send("GET", "/notes/large.bin").headers["etag"];
  struct Ask {
    std::string method, target;
    Headers headers;
  } asks[] = {
      {"GET", "/notes/style.css", {}},
      {"HEAD", "/notes/style.css", {}},
      {"GET", "/notes/style.css", {{"If-None-Match", tag}}},
      {"GET", "/notes/style.css", {{"If-None-Match", "\"other\""}}},
      {"GET", "/notes/style.css", {{"If-Modified-Since", date}}},
      {"GET", "/notes/style.css", {{"If-Match", "\"other\""}}},
      {"GET", "/notes/style.css", {{"Range", "bytes=2-5"}}},
      {"GET", "/notes/style.css", {{"Range", "bytes=0-1,4-6"}}},
      {"GET", "/notes/style.css", {{"Range", "bytes=900-"}}},
      {"GET", "/notes/large.bin", {}},
      {"GET", "/notes/large.bin", {{"Range", "bytes=262100-262200"}}},
      {"GET", "/notes/large.bin", {{"If-None-Match", large_tag}}},
      {"GET", "/notes/icon.svg", {}},
      {"GET", "/notes/assets-a/app.js", {}},
      {"GET", "/notes/assets-a/logo.SVGZ", {}},
      {"GET", "/notes/app.mjs", {}},
  };
  for (const Ask& a : asks) {
    const std::string path = home.At(a.target.substr(1));
    Settle(path);
    Fresh(path);
    const std::string from_file = Raw(a.method, a.target, a.headers);
    ASSERT_NE(from_file.find("HTTP/1.1 "), std::string::npos);
    Settle(path);
    // The first answer keeps the file, the second is made from what was kept.
    for (int i = 0; i < 2; i++) EXPECT_EQ(Raw(a.method, a.target, a.headers), from_file) << a.method << " " << a.target << " " << i;
  }
}

TEST_F(KeptAssets, AChangedOrReplacedFileIsSeenOnTheNextRequest) {
  const std::string outside = home.Outside("elsewhere");
  ASSERT_TRUE(base::MkdirAll(outside, 0755));
  ASSERT_TRUE(base::WriteFile(outside + "/secret.txt", "outside!"));
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    int status;
    std::string body;  // when 200
  } cases[] = {
      {"rewritten in place at the same size, its times set back",
       [](const std::string& path) {
         struct stat st {};
         ASSERT_EQ(::stat(path.c_str(), &st), 0);
         const int fd = ::open(path.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "NEWBYTES", 8, 0), 8);
         ::close(fd);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       },
       200, "NEWBYTES"},
      {"written through a hard link in a folder nobody watches",
       [&](const std::string& path) {
         const std::string other = outside + "/hard-" + std::to_string(::getpid());
         ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
         ASSERT_TRUE(base::WriteFile(other, "VIA-LINK", 0644));
         ::unlink(other.c_str());
       },
       200, "VIA-LINK"},
      {"replaced by a link outside the home folder",
       [&](const std::string& path) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::symlink((outside + "/secret.txt").c_str(), path.c_str()), 0);
       },
       404, ""},
      {"its folder moved away and a link to a folder outside put in its place",
       [&](const std::string& path) {
         const std::string dir = path.substr(0, path.rfind('/'));
         ASSERT_EQ(::rename(dir.c_str(), (dir + "-moved").c_str()), 0);
         ASSERT_TRUE(base::WriteFile(outside + "/a.txt", "OUTSIDE!"));
         ASSERT_EQ(::symlink(outside.c_str(), dir.c_str()), 0);
       },
       404, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string rel = "notes/case" + std::to_string(n++) + "/a.txt";
    const std::string path = home.Write(rel, "oldbytes");
    Settle(path);
    for (int i = 0; i < 2; i++) ASSERT_EQ(Send("GET", "/" + rel).body, "oldbytes") << c.what;
    const std::string old_tag = Send("GET", "/" + rel).headers["etag"];
    c.change(path);
    RawResponse r = Send("GET", "/" + rel);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status != 200) {
      EXPECT_EQ(r.body, "Not Found\n") << c.what;
      continue;
    }
    EXPECT_EQ(r.body, c.body) << c.what;
    EXPECT_NE(r.headers["etag"], old_tag) << c.what;
  }
}

TEST_F(KeptAssets, AMissingNameIsFoundOnceItIsMade) {
  const std::string outside = home.Outside("incoming");
  ASSERT_TRUE(base::MkdirAll(outside, 0755));
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
  } cases[] = {
      {"written in its folder", [](const std::string& path) { ASSERT_TRUE(base::WriteFile(path, "made", 0644)); }},
      {"moved in from outside",
       [&](const std::string& path) {
         ASSERT_TRUE(base::WriteFile(outside + "/made.txt", "made", 0644));
         ASSERT_EQ(::rename((outside + "/made.txt").c_str(), path.c_str()), 0);
       }},
      {"its folder made, then the file in it",
       [](const std::string& path) {
         ASSERT_TRUE(base::MkdirAll(path.substr(0, path.rfind('/')), 0755));
         ASSERT_TRUE(base::WriteFile(path, "made", 0644));
       }},
  };
  const std::string rels[] = {"notes/one.txt", "notes/two.txt", "notes/later/three.txt"};
  for (size_t i = 0; i < std::size(cases); i++) {
    for (int k = 0; k < 2; k++) ASSERT_EQ(Send("GET", "/" + rels[i]).status, 404) << cases[i].what;
    cases[i].make(home.At(rels[i]));
    RawResponse r = Send("GET", "/" + rels[i]);
    EXPECT_EQ(r.status, 200) << cases[i].what;
    EXPECT_EQ(r.body, "made") << cases[i].what;
  }
}

}  // namespace
}  // namespace fernwick::server
