#include "core/served/storage/sidecars.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/served/storage/test_support.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"

namespace fernwick::served {
namespace {

std::string DataPage(const std::string& title) {
  return "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
         "data-rules-version=\"1\">{\"title\":\"h1\"}</script></head><body><h1>" +
         title + "</h1></body></html>\n";
}

// Sets path's modification time to ms (Unix milliseconds).
void SetMtimeMs(const std::string& path, int64_t ms) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class SidecarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSidecarErrorLog([this](const std::string& level, const std::string& text) { reports.push_back(level + " " + text); });
  }
  void TearDown() override { SetSidecarErrorLog(nullptr); }
  base::ScopedTempDir tmp;
  std::vector<std::string> reports;
};

TEST_F(SidecarTest, WrittenReadAndRemoved) {
  EXPECT_EQ(ResolveSidecarPath(tmp.path(), "a/b.fernwick").value(), tmp.Sub(".corvanta/api-v2/a/b.fernwick.json"));
  EXPECT_EQ(ResolveSidecarPath(tmp.path(), "../../../x.html").error().message(), kSidecarEscapes);
  const std::string page = DataPage("Hello");
  WriteAPISidecar(tmp.path(), "a/b.fernwick", page);
  const std::string sidecar = tmp.Sub(".corvanta/api-v2/a/b.fernwick.json");
  EXPECT_EQ(base::ReadFile(sidecar).value(), R"({"title":"Hello"})");
  struct stat st {};
  ASSERT_EQ(::stat(sidecar.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFreshSidecar(tmp.path(), "a/b.fernwick", 0, specwire::Etag(page)), R"({"title":"Hello"})");
  // The page saved without data loses its sidecar.
  WriteAPISidecar(tmp.path(), "a/b.fernwick", "<p>no data</p>");
  EXPECT_FALSE(base::Exists(sidecar));
  EXPECT_TRUE(reports.empty());
}

TEST_F(SidecarTest, Freshness) {
  const std::string page = DataPage("Hello");
  const std::string tag = specwire::Etag(page);
  WriteAPISidecar(tmp.path(), "a.html", page);
  const std::string sidecar = tmp.Sub(".corvanta/api-v2/a.html.json");
  const int64_t t = 1741096929123;
  SetMtimeMs(sidecar, t);
  struct Case {
    double page_mtime;
    std::string etag;
    bool fresh;
  } cases[] = {
      {static_cast<double>(t), tag, true},
      {static_cast<double>(t) - 5000, tag, true},
      {static_cast<double>(t) + 1, tag, false},  // the sidecar is a millisecond older
      {static_cast<double>(t) - 5000, specwire::Etag(DataPage("Other")), false},  // rewritten under an older time
      {static_cast<double>(t), "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadFreshSidecar(tmp.path(), "a.html", c.page_mtime, c.etag).has_value(), c.fresh)
        << c.page_mtime << " " << c.etag;
  // A text that is not the one written (a crash of the system left it short
  // or zeroed) is stale, and so is one without its sum.
  for (const std::string& torn : {std::string(R"({"title":"Hel)"), std::string(17, '\0')}) {
    WriteAPISidecar(tmp.path(), "a.html", page);
    ASSERT_TRUE(ReadFreshSidecar(tmp.path(), "a.html", 0, tag));
    ASSERT_EQ(::truncate(sidecar.c_str(), 0), 0);
    {
      const int fd = ::open(sidecar.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, torn.data(), torn.size()), static_cast<ssize_t>(torn.size()));
      ::close(fd);
    }
    EXPECT_FALSE(ReadFreshSidecar(tmp.path(), "a.html", 0, tag));
  }
  WriteAPISidecar(tmp.path(), "a.html", page);
  ASSERT_EQ(::removexattr(sidecar.c_str(), std::string(kSidecarSumAttr).c_str()), 0);
  EXPECT_FALSE(ReadFreshSidecar(tmp.path(), "a.html", 0, tag));
  // A sidecar without a tag (written by an older program) is never fresh.
  ASSERT_TRUE(base::Remove(sidecar));
  ASSERT_TRUE(base::WriteFile(sidecar, R"({"title":"Hello"})", 0644));
  EXPECT_FALSE(ReadFreshSidecar(tmp.path(), "a.html", 0, tag));
}

// A save leaves the sidecar of the page before it: the first read finds it
// stale, answers from the page and keeps the page's data for the next read.
TEST_F(SidecarTest, FirstReadAfterASaveWritesIt) {
  const std::string before = DataPage("Before");
  const std::string after = DataPage("After");
  const std::string sidecar = tmp.Sub(".corvanta/api-v2/a.html.json");
  WriteAPISidecar(tmp.path(), "a.html", before);
  EXPECT_EQ(ReadAPIData(tmp.path(), "a.html", 0, after).value(), R"({"title":"After"})");
  EXPECT_EQ(base::ReadFile(sidecar).value(), R"({"title":"After"})");
  EXPECT_EQ(ReadFreshSidecar(tmp.path(), "a.html", 0, specwire::Etag(after)), R"({"title":"After"})");
  // A fresh sidecar is answered as it stands.
  WriteAPISidecarData(tmp.path(), "a.html", std::string(R"({"title":"kept"})"), specwire::Etag(after));
  EXPECT_EQ(ReadAPIData(tmp.path(), "a.html", 0, after).value(), R"({"title":"kept"})");
  // A page without data has none, and no sidecar.
  EXPECT_EQ(ReadAPIData(tmp.path(), "a.html", 0, "<p>no data</p>").value(), std::nullopt);
  EXPECT_FALSE(base::Exists(sidecar));
  EXPECT_TRUE(reports.empty());
}

TEST_F(SidecarTest, SidecarThatIsALink) {
  ASSERT_TRUE(base::WriteFile(tmp.Sub("target.txt"), "mine"));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta/api-v2")));
  const std::string sidecar = tmp.Sub(".corvanta/api-v2/a.html.json");
  ASSERT_TRUE(base::Symlink(tmp.Sub("target.txt"), sidecar));
  auto read = GuardedOpenRead(SidecarCanonicalBase(tmp.path()), sidecar);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "Refusing to read '" + sidecar + "': the sidecar is a symlink");
  EXPECT_FALSE(ReadFreshSidecar(tmp.path(), "a.html", 0, "x"));
  WriteAPISidecar(tmp.path(), "a.html", DataPage("New"));
  EXPECT_FALSE(base::Lstat(sidecar).value().is_symlink);
  EXPECT_EQ(base::ReadFile(sidecar).value(), R"({"title":"New"})");
  EXPECT_EQ(base::ReadFile(tmp.Sub("target.txt")).value(), "mine");
}

TEST_F(SidecarTest, LinkedFolderIsNeverUsed) {
  base::ScopedTempDir out;
  ASSERT_TRUE(base::WriteFile(out.Sub("a.html.json"), R"({"title":"theirs"})"));
  const std::string before = testing::TreeState(out.path());
  ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta")));
  ASSERT_TRUE(base::Symlink(out.path(), tmp.Sub(".corvanta/api-v2")));
  WriteAPISidecar(tmp.path(), "a.html", DataPage("Mine"));
  WriteAPISidecar(tmp.path(), "b.html", DataPage("Mine"));
  EXPECT_FALSE(ReadFreshSidecar(tmp.path(), "a.html", 0, specwire::Etag(DataPage("theirs"))));
  DeleteAPISidecar(tmp.path(), "a.html");
  WriteAPISidecar(tmp.path(), "a.html", "<p>no data</p>");
  EXPECT_EQ(testing::TreeState(out.path()), before);
  EXPECT_EQ(reports.size(), 4u);
  for (const auto& r : reports) EXPECT_TRUE(r.starts_with("error ")) << r;
  EXPECT_EQ(reports[0], "error writeApiSidecarData failed (non-fatal): Sidecar path escapes base directory");
  EXPECT_EQ(reports[2], "error deleteApiSidecar failed (non-fatal): Sidecar path escapes base directory");

  // A link to a folder inside the served folder: the chain rule refuses.
  base::ScopedTempDir inside;
  ASSERT_TRUE(base::MkdirAll(inside.Sub("data")));
  ASSERT_TRUE(base::WriteFile(inside.Sub("data/a.html.json"), R"({"title":"theirs"})"));
  ASSERT_TRUE(base::MkdirAll(inside.Sub(".corvanta")));
  ASSERT_TRUE(base::Symlink(inside.Sub("data"), inside.Sub(".corvanta/api-v2")));
  const std::string inside_before = testing::TreeState(inside.Sub("data"));
  reports.clear();
  WriteAPISidecar(inside.path(), "a.html", DataPage("Mine"));
  DeleteAPISidecar(inside.path(), "a.html");
  EXPECT_FALSE(ReadFreshSidecar(inside.path(), "a.html", 0, specwire::Etag(DataPage("theirs"))));
  EXPECT_EQ(testing::TreeState(inside.Sub("data")), inside_before);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[0].starts_with("error writeApiSidecarData failed (non-fatal): Refusing filesystem op: '"))
      << reports[0];
}

TEST(HasPageStore, Cases) {
  struct Case {
    const char* page;
    bool want;
  } cases[] = {
      {"<script merge=\"blockeditor.2\" wisp=\"sync live\"></script>", true},
      {"<SCRIPT MERGE=\"blockeditor.2\" WISP=\"sync live\"></SCRIPT>", true},
      {"<script merge=blockeditor wisp=live>{}</script>", true},
      {"<script merge=\"Blockeditor\" wisp=\"live\"></script>", false},
      {"<script merge=\"blockeditor.x\" wisp=\"live\"></script>", false},
      {"<script merge=\"blockeditor\" wisp=\"lively\"></script>", false},
      {"<script merge=\"blockeditor\"></script>", false},
      {"<!-- <script merge=\"blockeditor\" wisp=\"live\"></script> -->", false},
      {"<script>'<script merge=\"blockeditor\" wisp=\"live\">'</script>", false},
      {"<script merge=\"page\" wisp=\"live\"></script><script merge=\"blockeditor.10\" wisp=\"live\"></script>", true},
      {"<script merge=\"x\" merge=\"blockeditor\" wisp=\"live\"></script>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasPageStore(c.page), c.want) << c.page;
}

}  // namespace
}  // namespace fernwick::served
