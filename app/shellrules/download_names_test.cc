#include "app/shellrules/download_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/base/file_util.h"

namespace fernwick::app::shellrules {
namespace {


DownloadResponse Disposition(std::string header, int status = 200) {
  return DownloadResponse{.status = status, .contentDisposition = std::move(header)};
}

TEST(SafariDownload, SuggestedNamesAreCleaned) {
  using namespace SafariDownload;
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"..\\..\\x/.bashrc", "bashrc"},
      {"a/b/c.txt", "c.txt"},
      {"...   ", "download"},
      {"/", "download"},
      {"dir/", "dir"},
      {"", "download"},
      {"evil\u202Etxt.exe", "eviltxt.exe"},
      {"a\u2066b\u200Bc\u0007.txt", "abc.txt"},
      {"  . report.pdf ", "report.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeFilename(c.in), c.want) << c.in;
}

TEST(SafariDownload, HeaderNames) {
  using namespace SafariDownload;
  struct Case {
    std::string header;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"attachment; filename=a.txt; filename*=UTF-8''b%20c.txt", "b c.txt"},
      {"attachment; filename*=UTF-8''b%20c.txt; filename=a.txt", "b c.txt"},
      {"attachment; filename=a.txt; filename=\"b.txt\"", "b.txt"},
      {"attachment; filename=\"x;y.txt\"", "\"x"},
      {"attachment; filename*=UTF-8'en'b.txt", std::nullopt},
      {"attachment; filename*=UTF-8''%zz.txt; filename=ok.txt", "ok.txt"},
      {"attachment; filename*=UTF-8''%FF.txt", std::nullopt},
      {"attachment", std::nullopt},
      {"attachment; size=3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(headerFilename(Disposition(c.header)), c.want) << c.header;
  EXPECT_EQ(headerFilename(DownloadResponse{.http = false, .contentDisposition = "attachment; filename=a"}),
            std::nullopt);

  EXPECT_TRUE(isAttachment(Disposition("ATTACHMENT ; filename=a")));
  EXPECT_FALSE(isAttachment(Disposition("inline; filename=a")));
  EXPECT_FALSE(isAttachment(std::nullopt));
  EXPECT_TRUE(refused(DownloadResponse{.status = 400}));
  EXPECT_FALSE(refused(DownloadResponse{.status = 399}));
}

TEST(SafariDownload, ResolvedNamesTakeTheHeaderOnlyWhenTheSuggestionSaysNothing) {
  using namespace SafariDownload;
  const auto header = Disposition("attachment; filename*=''r%C3%A9sum%C3%A9.pdf");
  EXPECT_EQ(resolvedFilename("Unknown", header), "résumé.pdf");
  EXPECT_EQ(resolvedFilename("", header), "résumé.pdf");
  EXPECT_EQ(resolvedFilename("...", header), "résumé.pdf");
  EXPECT_EQ(resolvedFilename("unknown", std::nullopt), "unknown");
  EXPECT_EQ(resolvedFilename("download", header), "download");
  EXPECT_EQ(resolvedFilename("a/notes.txt", header), "notes.txt");
}

class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = *base::MakeTempDir("downloads"); }
  void TearDown() override { (void)base::RemoveAll(dir_); }
  void Touch(const std::string& name) { ASSERT_TRUE(base::WriteFile(dir_ + "/" + name, "x").has_value()); }
  std::string dir_;
};

TEST_F(DownloadFolder, FreeNamesGetANumberBeforeTheLastExtension) {
  using namespace SafariDownload;
  Touch("report.pdf");
  Touch("archive.tar.gz");
  Touch("README");
  EXPECT_EQ(destination(dir_, "report.pdf", std::nullopt, {}), dir_ + "/report 2.pdf");
  EXPECT_EQ(destination(dir_, "archive.tar.gz", std::nullopt, {}), dir_ + "/archive.tar 2.gz");
  EXPECT_EQ(destination(dir_, "README", std::nullopt, {}), dir_ + "/README 2");
  // A name promised to a running download is skipped, and so is a dangling link.
  ASSERT_TRUE(base::Symlink(dir_ + "/nowhere", dir_ + "/report 3.pdf").has_value());
  EXPECT_EQ(destination(dir_, "report.pdf", std::nullopt, {dir_ + "/report 2.pdf"}), dir_ + "/report 4.pdf");
  EXPECT_EQ(destination(dir_, "new.txt", std::nullopt, {}), dir_ + "/new.txt");
}

TEST_F(DownloadFolder, ErrorAnswersAndAFullFolderGetNone) {
  using namespace SafariDownload;
  EXPECT_EQ(destination(dir_, "a.txt", DownloadResponse{.status = 404}, {}), std::nullopt);
  EXPECT_EQ(destination(dir_, "a.txt", DownloadResponse{.status = 399}, {}), dir_ + "/a.txt");
  std::set<std::string> taken;
  for (int n = 1; n <= 999; ++n) taken.insert(dir_ + (n == 1 ? "/a.txt" : "/a " + std::to_string(n) + ".txt"));
  EXPECT_EQ(destination(dir_, "a.txt", std::nullopt, taken), std::nullopt);
  // The folder is made when it is missing.
  EXPECT_EQ(destination(dir_ + "/sub/dir", "a.txt", std::nullopt, {}), dir_ + "/sub/dir/a.txt");
  EXPECT_TRUE(base::IsDir(dir_ + "/sub/dir"));
}

}  // namespace
}  // namespace fernwick::app::shellrules
