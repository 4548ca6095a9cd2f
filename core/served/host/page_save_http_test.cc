// A page's first save after its load, as a browser tab makes them: the load
// notes the page (served/commits/placed_pages.h) and the save takes it from there,
// while the page on disk is as it was loaded. A page changed on disk between
// the two, however its size and times were kept, is judged as it is now.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "core/served/storage/path_locks.h"
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <tuple>
#include <vector>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/placed_pages.h"
#include "core/served/host/host_requests_testing.h"
#include "core/served/host/test_host.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_identity.h"
#include "lib/base/file_util.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"

namespace fernwick::servedhost {
namespace {

using testing::Answer;

// Sets the modification time of path to mtime_ns (its change time moves on).
void PutMtimeBack(const std::string& path, int64_t mtime_ns) {
  struct timespec times[2];
  times[0].tv_sec = mtime_ns / 1'000'000'000;
  times[0].tv_nsec = mtime_ns % 1'000'000'000;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string LoadedPage(int n, char fill) {
  return fmt::format("<!doctype html>\n<html lang=\"en\"><body><h1>page {}</h1><p>{}</p></body></html>\n", n,
                     std::string(2000, fill));
}

class SaveAfterLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("site")));
    host = std::make_unique<testing::TestHost>(tmp.Sub("site"));
    ASSERT_EQ(host->error, "");
  }
  std::string Path(const std::string& rel) { return tmp.Sub("site/" + rel); }
  // The page written, and loaded once the file clock has passed its write
  // (as a tab loads a page that was written a moment before): its token and
  // entity tag.
  std::pair<std::string, std::string> WriteAndLoad(const std::string& rel, const std::string& bytes) {
    EXPECT_TRUE(base::WriteFile(Path(rel), bytes, 0644));
    const base::FileIdentity id = base::RegularFileIdentity(Path(rel)).value();
    for (int i = 0; i < 1000 && !base::SettledBefore(id, base::FileClockNowNs()); ++i) ::usleep(1000);
    Answer page = testing::Ask(client, *host, "GET", "/" + rel, {{"Sec-Fetch-Dest", "document"}});
    EXPECT_EQ(page.status, 200);
    const size_t at = page.body.find("savetoken=\"");
    const size_t tag_at = page.body.find("documentetag=\"");
    if (at == std::string::npos || tag_at == std::string::npos) {
      ADD_FAILURE() << "no token or tag in " << page.body.substr(0, 200);
      return {};
    }
    return {page.body.substr(at + 11, 64), page.body.substr(tag_at + 14, specwire::kEtagLength)};
  }
  Answer Save(const std::string& token, const std::string& tag, const std::string& bytes) {
    return testing::Ask(client, *host, "POST", "/_/save/" + token,
                        {{"Sec-Fetch-Site", "same-origin"},
                         {"Content-Type", "text/html; charset=utf-8"},
                         {"If-Match", tag}},
                        bytes);
  }
  // Whether a version under the folder's history holds bytes.
  bool InHistory(const std::string& bytes) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(tmp.Sub("site/.corvanta/versions"), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file() && base::ReadFile(it->path().string()).value_or("") == bytes) return true;
    }
    return false;
  }

  base::ScopedTempDir tmp;
  std::unique_ptr<testing::TestHost> host;
  http::PlainClient client;
};

TEST_F(SaveAfterLoad, TheFirstSaveJudgesThePageAsItIsOnDisk) {
  struct Case {
    const char* what;
    // Changes the loaded page at path (its bytes were loaded) into what it
    // now holds.
    std::string (*change)(const std::string& path, const std::string& loaded);
    int status;
    std::string_view code;  // the answer's code when refused
  };
  const Case cases[] = {
      {"untouched", [](const std::string&, const std::string& loaded) { return loaded; }, 200, ""},
      {"same size written in place, times put back",
       [](const std::string& path, const std::string& loaded) {
         const int64_t mtime = base::RegularFileIdentity(path)->mtime_ns;
         std::string now = loaded;
         now[now.size() - 20] = 'Z';
         const int fd = ::open(path.c_str(), O_WRONLY);
         EXPECT_EQ(::pwrite(fd, now.data(), now.size(), 0), static_cast<ssize_t>(now.size()));
         ::close(fd);
         PutMtimeBack(path, mtime);
         return now;
       },
       412, "conflict"},
      {"same size renamed over, times put back",
       [](const std::string& path, const std::string& loaded) {
         const int64_t mtime = base::RegularFileIdentity(path)->mtime_ns;
         std::string now = loaded;
         now[now.size() - 20] = 'Y';
         EXPECT_TRUE(base::WriteFile(path + ".new", now, 0644));
         PutMtimeBack(path + ".new", mtime);
         EXPECT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
         return now;
       },
       412, "conflict"},
      {"grown",
       [](const std::string& path, const std::string& loaded) {
         const std::string now = loaded + "<!-- more -->\n";
         EXPECT_TRUE(base::WriteFile(path, now, 0644));
         return now;
       },
       412, "conflict"},
      {"removed",
       [](const std::string& path, const std::string&) {
         EXPECT_EQ(::unlink(path.c_str()), 0);
         return std::string();
       },
       409, commits::kMovedOrDeleted},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string rel = fmt::format("p{}.html", n);
    const std::string loaded = LoadedPage(n, 'a'), saved = LoadedPage(n, 'b');
    ++n;
    const auto [token, tag] = WriteAndLoad(rel, loaded);
    ASSERT_EQ(tag, specwire::Etag(loaded));
    // The load noted the page: the save takes it from the note while it holds.
    auto noted = commits::SharedPlacedPages().Current(Path(rel));
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->Etag(), tag);
    EXPECT_EQ(*noted->bytes, loaded);

    const std::string now = c.change(Path(rel), loaded);
    Answer a = Save(token, tag, saved);
    EXPECT_EQ(a.status, c.status) << a.body;
    auto body = json::Read(a.body);
    ASSERT_TRUE(body) << a.body;
    if (c.status == 200) {
      EXPECT_EQ((*body)["etag"].StringOr(""), specwire::Etag(saved));
      EXPECT_EQ(base::ReadFile(Path(rel)).value_or(""), saved);
      EXPECT_TRUE(InHistory(loaded)) << "the replaced page is kept";
      continue;
    }
    EXPECT_EQ((*body)["code"].StringOr(""), c.code) << a.body;
    if (c.code == "conflict") { EXPECT_EQ((*body)["etag"].StringOr(""), specwire::Etag(now)); }
    // Nothing was written over what is there now.
    EXPECT_EQ(base::ReadFile(Path(rel)).value_or(""), now);
  }
}

// The versions of the page p.html, by their bytes, and the names of any
// temporaries left beside them (once its last save's version of its new
// bytes is kept, as readers of the history wait for it).
std::pair<std::multiset<std::string>, std::vector<std::string>> VersionsOfP(const std::string& site) {
  served::PackagePathLocks().AwaitTail(site + "/p.html");
  std::pair<std::multiset<std::string>, std::vector<std::string>> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(site + "/.corvanta/versions/p", ec)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".tmp"))
      out.second.push_back(name);
    else if (name.ends_with(".html"))
      out.first.insert(base::ReadFile(e.path().string()).value_or(""));
  }
  return out;
}

// A first save goes ahead only once its If-Match holds: a refused one keeps
// nothing (its page has no history yet). The one that goes ahead keeps the
// loaded page once, however it was kept, beside its own bytes; the next
// save keeps only its own.
TEST_F(SaveAfterLoad, TheFirstSaveKeepsTheLoadedPageOnceAndARefusedOneNothing) {
  const std::string loaded = LoadedPage(1, 'a'), first = LoadedPage(1, 'b'), second = LoadedPage(1, 'c');
  const auto [token, tag] = WriteAndLoad("p.html", loaded);
  ASSERT_FALSE(token.empty());

  Answer refused = Save(token, std::string(specwire::kEtagLength, '0'), first);
  EXPECT_EQ(refused.status, 412) << refused.body;
  EXPECT_FALSE(std::filesystem::exists(tmp.Sub("site/.corvanta/versions"))) << "a refused save kept a version";

  Answer a = Save(token, tag, first);
  ASSERT_EQ(a.status, 200) << a.body;
  auto [kept, temps] = VersionsOfP(tmp.Sub("site"));
  EXPECT_EQ(kept, (std::multiset<std::string>{loaded, first}));
  EXPECT_EQ(temps, std::vector<std::string>{});

  Answer b = Save(token, specwire::Etag(first), second);
  ASSERT_EQ(b.status, 200) << b.body;
  std::tie(kept, temps) = VersionsOfP(tmp.Sub("site"));
  EXPECT_EQ(kept, (std::multiset<std::string>{loaded, first, second}));
  EXPECT_EQ(temps, std::vector<std::string>{});
  EXPECT_EQ(base::ReadFile(Path("p.html")).value_or(""), second);
}

// A page that is still its own version (a save was killed between keeping
// the page by a second link and its rename) loses that version's name when
// it is loaded; the history's other versions stay, and the first save keeps
// the page as it was loaded.
TEST_F(SaveAfterLoad, ALoadEndsAVersionThatIsThePagesOwnFile) {
  const std::string loaded = LoadedPage(2, 'a'), older = LoadedPage(2, 'o'), first = LoadedPage(2, 'b');
  const std::string history = tmp.Sub("site/.corvanta/versions/p");
  ASSERT_TRUE(base::MkdirAll(history, 0755));
  ASSERT_TRUE(base::WriteFile(history + "/2026-12-19-09-00-00-000+0000.html", older, 0644));
  ASSERT_TRUE(base::WriteFile(Path("p.html"), loaded, 0644));
  ASSERT_TRUE(base::Link(Path("p.html"), history + "/2026-12-19-10-00-00-000+0000.html"));

  const auto [token, tag] = WriteAndLoad("p.html", loaded);
  ASSERT_FALSE(token.empty());
  EXPECT_FALSE(base::Exists(history + "/2026-12-19-10-00-00-000+0000.html"));
  EXPECT_EQ(base::ReadFile(history + "/2026-12-19-09-00-00-000+0000.html").value_or(""), older);
  struct stat st {};
  ASSERT_EQ(::stat(Path("p.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);

  Answer a = Save(token, tag, first);
  ASSERT_EQ(a.status, 200) << a.body;
  auto [kept, temps] = VersionsOfP(tmp.Sub("site"));
  EXPECT_EQ(kept, (std::multiset<std::string>{older, loaded, first}));
  EXPECT_EQ(temps, std::vector<std::string>{});
  EXPECT_EQ(base::ReadFile(Path("p.html")).value_or(""), first);
}

}  // namespace
}  // namespace fernwick::servedhost

namespace fernwick::servedhost {
namespace {

// What an app's document watch asks of the folder: were these the bytes
// the folder itself wrote (or took in) last?
TEST_F(SaveAfterLoad, TheFolderKnowsThePageItSavedLast) {
  const std::string page = LoadedPage(1, 'a');
  auto [token, tag] = WriteAndLoad("a.html", page);
  ASSERT_FALSE(token.empty());
  const std::string saved = LoadedPage(2, 'b');
  ASSERT_EQ(Save(token, tag, saved).status, 200);
  const std::string real = std::filesystem::canonical(Path("a.html")).string();
  ASSERT_EQ(base::ReadFile(real).value_or(""), saved);
  EXPECT_TRUE(host->host->WroteLast(real, saved));
  EXPECT_FALSE(host->host->WroteLast(real, LoadedPage(3, 'c')));
  EXPECT_FALSE(host->host->WroteLast(tmp.Sub("elsewhere/a.html"), saved));
}

}  // namespace
}  // namespace fernwick::servedhost
