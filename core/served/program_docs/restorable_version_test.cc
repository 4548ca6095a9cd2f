#include "core/served/program_docs/restorable_version.h"

#include <gtest/gtest.h>

#include "core/served/commits/commit_fixture.h"
#include "core/history/admission/floor.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/page_split.h"
#include "lib/base/file_util.h"

namespace fernwick::serveddocs {
namespace {

using commits::testing::EditorPage;

constexpr std::string_view kName = "2025-03-04-15-02-09-123+0100.html";

class RestorableVersionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(base::MkdirAll(site + "/.corvanta/versions/a")); }
  void Keep(std::string_view bytes) {
    ASSERT_TRUE(base::WriteFile(site + "/.corvanta/versions/a/" + std::string(kName), bytes, 0644));
  }
  base::ScopedTempDir tmp;
  const std::string site = tmp.Sub("site");
};

TEST_F(RestorableVersionTest, ABlockEditorVersionTakesTheStoredRevision) {
  // The version was written while the state lived in the page itself.
  Keep(EditorPage("r1", false, "old text"));
  ASSERT_TRUE(served::WritePageState(site, "a.html", served::PageRecord{1, "r7", "<script>live</script>"}, false));
  auto got = RestorableVersion(site, "a.html", kName, EditorPage("r7", false, "now"));
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_FALSE(got->Refusal);
  EXPECT_TRUE(got->Stamped);
  EXPECT_EQ(served::PageRevOf(got->Page), "r7");
  EXPECT_NE(got->Page.find("old text"), std::string::npos);
}

TEST_F(RestorableVersionTest, APlainVersionTakesTheCurrentFloorAndLosesServedAttributes) {
  Keep("<!DOCTYPE html>\n<html savetoken=\"t\" fernwicktoken=\"t\" documentetag=\"x\">"
       "<head></head><body>old</body></html>");
  const std::string current = pageadmission::WithPageFormatFloor("<html><head></head><body>now</body></html>", 3);
  ASSERT_EQ(pageadmission::PageFormatFloor(current), 3);
  auto got = RestorableVersion(site, "a.html", kName, current);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_FALSE(got->Refusal);
  EXPECT_FALSE(got->Stamped);
  EXPECT_EQ(pageadmission::PageFormatFloor(got->Page), 3);
  EXPECT_EQ(got->Page.find("savetoken"), std::string::npos) << got->Page;
  EXPECT_EQ(got->Page.find("documentetag"), std::string::npos) << got->Page;
}

TEST_F(RestorableVersionTest, Refusals) {
  struct Case {
    std::string name, bytes;
    int status;
    std::string message;
  } cases[] = {
      {"fragment", "<p>no root</p>", 422, std::string(kVersionNotAPage)},
      {"too large", "<html>" + std::string(20971520, 'x'), 413, std::string(kVersionTooLarge)},
      {"missing", "", 404, std::string(kVersionNotFound)},
  };
  for (const Case& c : cases) {
    (void)base::Remove(site + "/.corvanta/versions/a/" + std::string(kName));
    if (!c.bytes.empty()) Keep(c.bytes);
    auto got = RestorableVersion(site, "a.html", kName, "<html></html>");
    ASSERT_TRUE(got) << c.name;
    ASSERT_TRUE(got->Refusal) << c.name;
    EXPECT_EQ(got->Refusal->Status, c.status) << c.name;
    EXPECT_EQ(got->Refusal->Message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace fernwick::serveddocs
