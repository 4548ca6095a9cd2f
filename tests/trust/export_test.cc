// Exports asked for by a page: the zip holds the document and what lies in
// its own assets folder, never what a link there points at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

class Export : public ServingTest {
 protected:
  // The names in the one zip under ~/Downloads, once it is there.
  std::vector<std::string> ZipNames(const std::string& name) {
    const std::string zip = f.home + "/Downloads/" + name;
    for (int i = 0; i < 200 && !fs::exists(zip); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto r = base::Run({"unzip", "-Z1", zip}, "", std::chrono::seconds(30));
    EXPECT_TRUE(r && r->status.ok()) << (r ? r->err : r.error().message());
    return base::Split(base::TrimSpace(r ? r->out : ""), "\n");
  }
};

TEST_F(Export, ALinkAtOrInTheAssetsFolderIsLeftOut) {
  Put("secretdir/id_rsa", "PRIVATE KEY");
  Put("notes/assets-notes/a.txt", "A");
  const std::string plan = Put("notes/plan.html", "<html><body>plan</body></html>\n");
  const std::string notes = Put("notes/notes.html", "<html><body>notes</body></html>\n");
  ASSERT_EQ(::symlink((f.home + "/secretdir").c_str(), (f.home + "/notes/assets-plan").c_str()), 0);
  ASSERT_EQ(::symlink((f.home + "/secretdir").c_str(), (f.home + "/notes/assets-notes/more").c_str()), 0);
  ASSERT_EQ(::symlink((f.home + "/secretdir/id_rsa").c_str(), (f.home + "/notes/assets-notes/key").c_str()), 0);
  Launch({plan, notes});

  const SiteURL plan_page = Opened(0), notes_page = Opened(1);
  RawAnswer a = Post(plan_page.host, "/_/export/" + TokenOf(plan_page), "");
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(ZipNames("plan.zip"), (std::vector<std::string>{"plan/plan.html"}));

  RawAnswer b = Post(notes_page.host, "/_/export/" + TokenOf(notes_page), "");
  EXPECT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(ZipNames("notes.zip"), (std::vector<std::string>{"notes/notes.html", "notes/assets-notes/a.txt"}));
}

}  // namespace
}  // namespace fernwick::testing
