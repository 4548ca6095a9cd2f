// The folder's small files kept in memory, as requests meet them: a kept
// file is answered as one read from disk, and never once it changed or its
// way turned into a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/served/host/host_requests_testing.h"
#include "core/served/host/test_host.h"
#include "lib/base/file_identity.h"
#include "lib/base/file_util.h"
#include "lib/http/header.h"
#include "lib/http/plain_client.h"

namespace fernwick::servedhost {
namespace {

using testing::Answer;
using testing::Headers;

class KeptFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/sub")));
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("elsewhere")));
    Write("site/app.js", std::string(1000, 'a'));
    Write("site/sub/style.css", "body{color:red}");
    Write("site/pics/logo.svg", "<svg/>");
    host = std::make_unique<testing::TestHost>(tmp.Sub("site"));
    ASSERT_EQ(host->error, "");
  }
  void Write(const std::string& rel, std::string_view data) {
    ASSERT_TRUE(base::MkdirAll(tmp.Sub(rel.substr(0, rel.rfind('/')))));
    ASSERT_TRUE(base::WriteFile(tmp.Sub(rel), data, 0644));
  }
  // Writes data over the start of the file in place: same inode, same size.
  void Overwrite(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    ::close(fd);
  }
  // Sets the file's modification time to second sec and ms milliseconds.
  void SetTime(const std::string& path, int64_t sec, int64_t ms) {
    const struct timespec times[2] = {{sec, ms * 1'000'000}, {sec, ms * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // Waits until the file's last change has settled, when it may be kept.
  void Settle(const std::string& rel) {
    for (int i = 0; i < 5000; i++) {
      auto id = base::RegularFileIdentity(tmp.Sub(rel));
      ASSERT_TRUE(id);
      if (base::SettledBefore(*id, base::FileClockNowNs())) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << rel << " never settled";
  }
  Answer Get(std::string_view target, const Headers& hdr = {}) {
    return testing::Ask(client, *host, "GET", target, hdr, {}, 1 << 20);
  }
  // The names of an answer's header fields in order, without Date.
  static std::vector<std::string> Names(const Answer& a) {
    std::vector<std::string> names;
    for (const auto& [k, v] : a.header.fields())
      if (k != "Date") names.push_back(k);
    return names;
  }

  base::ScopedTempDir tmp;
  std::unique_ptr<testing::TestHost> host;
  http::PlainClient client;
};

TEST_F(KeptFiles, AKeptFileIsAnsweredAsTheFileOnDisk) {
  SetTime(tmp.Sub("site/app.js"), 1'700'000'000, 250);
  Settle("site/app.js");
  const std::string tag = "W/\"3e8-18bcfe568fa\"";
  const std::string date = "Tue, 14 Nov 2023 22:13:20 GMT";
  const std::vector<std::string> full = {
      "Content-Security-Policy", "Set-Cookie",    "Set-Cookie", "X-Content-Type-Options", "X-Powered-By",
      "Accept-Ranges",           "Cache-Control", "Last-Modified", "ETag", "Content-Type", "Content-Length"};
  std::vector<std::string> bare = full;
  std::erase_if(bare, [](const std::string& n) { return n == "Content-Type" || n == "Content-Length"; });
  std::vector<std::string> ranged = full;
  ranged.insert(ranged.end() - 1, "Content-Range");
  struct Case {
    const char* what;
    Headers hdr;
    int status;
    std::string body;
    std::vector<std::string> names;
  } cases[] = {
      {"whole", {}, 200, std::string(1000, 'a'), full},
      {"tag", {{"If-None-Match", tag}}, 304, "", bare},
      {"date", {{"If-Modified-Since", date}}, 304, "", bare},
      {"range", {{"Range", "bytes=10-19"}}, 206, std::string(10, 'a'), ranged},
      {"stale tag", {{"If-None-Match", "W/\"other\""}}, 200, std::string(1000, 'a'), full},
  };
  // The first answer keeps the file; the second is answered from memory.
  for (int round = 0; round < 2; round++) {
    for (const Case& c : cases) {
      Answer a = Get("/app.js", c.hdr);
      EXPECT_EQ(a.status, c.status) << c.what;
      EXPECT_EQ(a.body, c.body) << c.what;
      EXPECT_EQ(Names(a), c.names) << c.what;
      EXPECT_EQ(a.header.Get("ETag"), tag) << c.what;
      EXPECT_EQ(a.header.Get("Last-Modified"), date) << c.what;
      if (c.status != 304) {
        EXPECT_EQ(a.header.Get("Content-Type"), "application/javascript; charset=UTF-8");
      }
    }
  }
  // A file too large for memory is kept by its descriptor and sent from it.
  std::string big(300 << 10, 'b');
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('0' + i / 4096 % 10);
  Write("site/big.bin", big);
  SetTime(tmp.Sub("site/big.bin"), 1'700'000'000, 250);
  Settle("site/big.bin");
  for (int round = 0; round < 2; round++) {
    Answer whole = Get("/big.bin");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, big);
    EXPECT_EQ(Names(whole), full);
    EXPECT_EQ(whole.header.Get("ETag"), "W/\"4b000-18bcfe568fa\"");
    Answer part = Get("/big.bin", {{"Range", "bytes=4090-8200"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, big.substr(4090, 4111));
    EXPECT_EQ(Get("/big.bin", {{"If-None-Match", "W/\"4b000-18bcfe568fa\""}}).status, 304);
  }
  Settle("site/pics/logo.svg");
  for (int round = 0; round < 2; round++) {
    Answer svg = Get("/pics/logo.svg");
    EXPECT_EQ(svg.body, "<svg/>");
    EXPECT_EQ(svg.header.Get("Content-Disposition"), "attachment");
  }
}

TEST_F(KeptFiles, AChangeAtTheSameSizeAndSecondIsSeen) {
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("elsewhere")));
  ASSERT_EQ(::link(tmp.Sub("site/app.js").c_str(), tmp.Sub("elsewhere/app.js").c_str()), 0);
  struct Case {
    const char* what;
    std::string path;  // where the new bytes are written and the time set
    int64_t ms;        // the time set back afterwards: the same second
    bool new_tag;      // the tag is of size and time: the same time keeps it
  } cases[] = {
      {"written in the folder, another millisecond", tmp.Sub("site/app.js"), 700, true},
      {"written in the folder, the very same time", tmp.Sub("site/app.js"), 700, false},
      {"written through a link in a folder nobody watches", tmp.Sub("elsewhere/app.js"), 700, false},
  };
  SetTime(tmp.Sub("site/app.js"), 1'700'000'000, 100);
  char fill = 'a';
  for (const Case& c : cases) {
    Settle("site/app.js");
    Answer before = Get("/app.js");
    Answer kept = Get("/app.js");
    ASSERT_EQ(kept.body, std::string(1000, fill)) << c.what;
    ASSERT_EQ(kept.header.Get("ETag"), before.header.Get("ETag")) << c.what;
    fill++;
    Overwrite(c.path, std::string(1000, fill));
    SetTime(c.path, 1'700'000'000, c.ms);
    Answer after = Get("/app.js");
    EXPECT_EQ(after.body, std::string(1000, fill)) << c.what;
    EXPECT_EQ(after.header.Get("Last-Modified"), before.header.Get("Last-Modified")) << c.what;
    EXPECT_EQ(after.header.Get("ETag") != before.header.Get("ETag"), c.new_tag) << c.what;
    EXPECT_EQ(after.header.Get("ETag"), fmt::format("W/\"3e8-{:x}\"", 1'700'000'000'000 + c.ms)) << c.what;
  }
}

TEST_F(KeptFiles, AWayTurnedIntoALinkOutsideIsRefused) {
  Write("elsewhere/app.js", std::string(1000, 'a'));
  struct Case {
    const char* what;
    std::string target;
    std::function<void()> turn;
  } cases[] = {
      {"the file", "/app.js",
       [&] {
         ASSERT_EQ(::unlink(tmp.Sub("site/app.js").c_str()), 0);
         ASSERT_TRUE(base::Symlink(tmp.Sub("elsewhere/app.js"), tmp.Sub("site/app.js")));
       }},
      {"its folder, moved outside", "/sub/style.css",
       [&] {
         ASSERT_EQ(::rename(tmp.Sub("site/sub").c_str(), tmp.Sub("elsewhere/sub").c_str()), 0);
         ASSERT_TRUE(base::Symlink(tmp.Sub("elsewhere/sub"), tmp.Sub("site/sub")));
       }},
  };
  for (const Case& c : cases) {
    const std::string rel = "site" + std::string(c.target);
    Settle(rel);
    ASSERT_EQ(Get(c.target).status, 200) << c.what;
    ASSERT_EQ(Get(c.target).status, 200) << c.what;
    c.turn();
    Answer a = Get(c.target);
    EXPECT_EQ(a.status, 403) << c.what;
    EXPECT_EQ(a.body, "Access denied") << c.what;
  }
}

TEST_F(KeptFiles, AMissingNameIsFoundOnceItIsMade) {
  Write("elsewhere/moved.css", "moved");
  struct Case {
    const char* what;
    std::string target;
    std::function<void()> make;
    std::string body;
  } cases[] = {
      {"written in the folder", "/later.js", [&] { Write("site/later.js", "later"); }, "later"},
      {"moved in from outside", "/sub/moved.css",
       [&] { ASSERT_EQ(::rename(tmp.Sub("elsewhere/moved.css").c_str(), tmp.Sub("site/sub/moved.css").c_str()), 0); },
       "moved"},
      {"in a folder made later", "/new/deep.js", [&] { Write("site/new/deep.js", "deep"); }, "deep"},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 2; i++) {
      Answer missing = Get(c.target);
      ASSERT_EQ(missing.status, 404) << c.what;
      ASSERT_EQ(missing.body, "File not found") << c.what;
    }
    c.make();
    Answer a = Get(c.target);
    EXPECT_EQ(a.status, 200) << c.what;
    EXPECT_EQ(a.body, c.body) << c.what;
  }
}

}  // namespace
}  // namespace fernwick::servedhost
