#include "core/shell/planner/serve_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/shell/planner/refusals.h"
#include "lib/base/file_util.h"

namespace fernwick::appcore {
namespace {

namespace fs = std::filesystem;

// A home folder with a configuration folder inside, in a temporary tree.
class ServeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path()).string();
    home_ = root_ + "/home/a";
    config_ = home_ + "/.config/fernwick";
    fs::create_directories(config_);
  }
  std::string Dir(const std::string& rel) {
    std::string p = home_ + "/" + rel;
    fs::create_directories(p);
    return p;
  }
  void Marker(const std::string& folder, const std::string& body) {
    fs::create_directories(folder + "/.corvanta");
    std::ofstream(folder + "/.corvanta/sync-root.json") << body;
  }
  ServeInput Input(const std::string& path) {
    return ServeInput{.path = path,
                      .name = "site",
                      .home = home_,
                      .protected_folders = {config_},
                      .served = served_,
                      .trusted = trusted_,
                      .local_roots = local_,
                      .name_free = [this](const std::string& n) -> base::Status {
                        if (taken_.count(n)) return base::Fail("config: name taken", "served-name-taken");
                        return base::Ok();
                      },
                      .own_sync_roots = {"own-root"}};
  }
  // The refusal's code, field, other path and other name; "" when none.
  std::string Check(const std::string& path) {
    auto r = CheckServe(GatherServeFacts(Input(path)));
    if (!r) return "";
    std::string out = r->code + " " + r->field;
    if (!r->other_path.empty() || !r->other_name.empty()) out += " " + r->other_path + " " + r->other_name;
    return out;
  }

  base::ScopedTempDir tmp_;
  std::string root_, home_, config_;
  std::vector<ServedFolderRef> served_;
  std::vector<TrustedFolderRef> trusted_;
  std::vector<std::string> local_;
  std::set<std::string> taken_;
};

TEST_F(ServeCheck, HomeOutsideMissingAndProtected) {
  EXPECT_EQ(Check(home_), "is-home path");
  EXPECT_EQ(Check(root_ + "/home"), "outside-home path");
  EXPECT_EQ(Check(home_ + "/nope"), "not-a-folder path");
  std::ofstream(home_ + "/file.txt") << "x";
  EXPECT_EQ(Check(home_ + "/file.txt"), "not-a-folder path");
  EXPECT_EQ(Check(config_), "protected-folder path " + config_ + " ");
  EXPECT_EQ(Check(home_ + "/.config"), "protected-folder path " + config_ + " ");  // around it
  EXPECT_EQ(Check(Dir("Sites")), "");
}

TEST_F(ServeCheck, ServedFoldersAndTheOlderApp) {
  std::string blog = Dir("Sites/blog");
  served_ = {{.id = "s1", .name = "blog", .path = blog, .serving = true}};
  EXPECT_EQ(Check(blog), "overlaps-served path " + blog + " blog");
  EXPECT_EQ(Check(Dir("Sites/blog/posts")), "overlaps-served path " + blog + " blog");
  EXPECT_EQ(Check(home_ + "/Sites"), "overlaps-served path " + blog + " blog");
  // A link to the served folder is the same folder.
  fs::create_directory_symlink(blog, home_ + "/link");
  EXPECT_EQ(Check(home_ + "/link"), "overlaps-served path " + blog + " blog");

  std::string old = Dir("Old");
  local_ = {old};
  EXPECT_EQ(Check(old), "served-by-local path " + old + " ");
  EXPECT_EQ(Check(Dir("Other")), "");
}

TEST_F(ServeCheck, SyncMarkers) {
  std::string site = Dir("Site");
  Marker(site + "/a/b", R"({"rootId":"foreign"})");
  EXPECT_EQ(Check(site), "bound-to-local-sync path");
  Marker(site + "/a/b", R"({"rootId":"own-root"})");
  EXPECT_EQ(Check(site), "");
  Marker(site + "/a/b", "not json");
  EXPECT_EQ(Check(site), "bound-to-local-sync path");
  fs::remove_all(site + "/a");

  // Four levels down, under node_modules or in a hidden folder: unseen.
  Marker(site + "/a/b/c/d", R"({"rootId":"foreign"})");
  Marker(site + "/node_modules/x", R"({"rootId":"foreign"})");
  Marker(site + "/.hidden/x", R"({"rootId":"foreign"})");
  EXPECT_EQ(Check(site), "");

  // A marker above the folder counts too.
  std::string outer = Dir("Outer");
  Marker(outer, R"({"rootId":"foreign"})");
  EXPECT_EQ(Check(Dir("Outer/inner")), "bound-to-local-sync path");
}

TEST_F(ServeCheck, TrustedFoldersAndNames) {
  std::string site = Dir("Site");
  std::string inner = Dir("Site/inner");
  trusted_ = {{.id = "t0", .path = site}};
  EXPECT_EQ(Check(site), "");  // the same folder may be served
  trusted_.push_back({.id = "t1", .path = inner});
  EXPECT_EQ(Check(site), "nested-trusted path " + inner + " ");
  // A trusted folder that is also served counts as served only.
  served_ = {{.id = "t1", .name = "inner", .path = inner}};
  ServeFacts facts = GatherServeFacts(Input(site));
  ASSERT_EQ(facts.trusted.size(), 1u);
  EXPECT_EQ(facts.trusted[0].path, site);
  EXPECT_EQ(Check(site), "overlaps-served path " + inner + " inner");
  served_.clear();
  trusted_.clear();

  taken_ = {"site"};
  EXPECT_EQ(Check(site), "name-taken name");
  EXPECT_EQ(NameRefusal(base::Error::Wrap("outer", base::Error("x", "served-name-retired")))->code, "name-retired");
  EXPECT_EQ(NameRefusal(base::Error("odd"))->code, "name-invalid");
  EXPECT_FALSE(NameRefusal(std::nullopt));
}

// The index relates every pair of folders as pathrel::Relate does, links
// and spellings with "." and ".." included, in the order they were added.
TEST_F(ServeCheck, IndexRelatesAsRelateDoes) {
  std::vector<std::string> paths = {Dir("A"), Dir("A/b"), Dir("A/b/c"), Dir("Ab"), Dir("Z/y")};
  fs::create_directory_symlink(home_ + "/A/b", home_ + "/Z/link");
  paths.push_back(home_ + "/Z/link");
  paths.push_back(home_ + "/Z/link/c");
  paths.push_back(home_ + "/A/./b/../b");
  paths.push_back(home_ + "/missing/x");
  ServeIndex index;
  for (size_t i = 0; i < paths.size(); i++) index.Add(FolderKind::kServed, paths[i], std::to_string(i), "");
  for (const std::string& c : paths) {
    auto real = pathrel::RealPath(c);
    ASSERT_TRUE(real) << c;
    std::vector<std::string> want, got;
    for (size_t i = 0; i < paths.size(); i++) {
      auto other = pathrel::RealPath(paths[i]);
      pathrel::Relation r = pathrel::Relate(*real, *other);
      if (r != pathrel::Relation::kApart) want.push_back(std::to_string(i) + ":" + std::to_string(int(r)));
    }
    for (const RelatedFolder& f : index.Related(FolderKind::kServed, *real)) {
      got.push_back(f.id + ":" + std::to_string(int(f.relation)));
    }
    EXPECT_EQ(got, want) << c;
  }
  // Another kind and a skipped id are left out.
  EXPECT_TRUE(index.Related(FolderKind::kTrusted, paths[0]).empty());
  EXPECT_EQ(index.Related(FolderKind::kServed, paths[3], "3").size(), 0u);
  EXPECT_TRUE(index.ServedSame(paths[1]));
  EXPECT_FALSE(index.ServedSame(paths[3], "3"));
}

TEST(DefaultServedName, MadeFromTheBaseName) {
  std::set<std::string> taken;
  NameCheck check = [&](const std::string& n) -> base::Status {
    if (taken.count(n)) return base::Fail("taken", "served-name-taken");
    return base::Ok();
  };
  EXPECT_EQ(DefaultServedName("My Site!", check), "my-site");
  EXPECT_EQ(DefaultServedName("Été 2024", check), "t-2024");
  EXPECT_EQ(DefaultServedName("!!!", check), "folder");
  taken = {"my-site"};
  EXPECT_EQ(DefaultServedName("My Site!", check), "my-site-2");

  std::string sixty(60, 'a');
  taken.clear();
  EXPECT_EQ(DefaultServedName(sixty, check), std::string(40, 'a'));
  taken = {std::string(40, 'a')};
  for (int n = 2; n < 12; ++n) taken.insert(std::string(40 - 1 - (n < 10 ? 1 : 2), 'a') + "-" + std::to_string(n));
  EXPECT_EQ(DefaultServedName(sixty, check), std::string(37, 'a') + "-12");

  NameCheck none = [](const std::string&) -> base::Status { return base::Fail("taken", "served-name-taken"); };
  EXPECT_EQ(DefaultServedName("x", none), "");
  EXPECT_EQ(ServedNameFrom("a  b--c ", 40), "a-b-c");
  EXPECT_EQ(ServedNameFrom("ab cd", 3), "ab");  // cut, then no trailing "-"
}

TEST(RefusalTexts, OverlapsServedWithAPathAndThePortSentence) {
  shellapi::Refusal r;
  r.code = "overlaps-served";
  r.other_path = "/home/a/Blog";
  EXPECT_EQ(RefusalMessage(r, "linux"),
            "This folder overlaps /home/a/Blog, which is already served. Stop serving that one first.");
  r.other_name = "blog";
  EXPECT_EQ(RefusalMessage(r, "linux"),
            "This folder overlaps blog, which is already served. Stop serving that one first.");
  EXPECT_EQ(RefusalMessage(shellapi::Refusal::Of("port-taken"), "linux", "8080"),
            "Port 8080 is already being used by another program on this computer. Try another number.");
  EXPECT_EQ(RefusalMessage(shellapi::Refusal::Of("port-taken"), "windows", "8080"),
            "Port 8080 is already being used by another program on this PC. Try another number.");
}

}  // namespace
}  // namespace fernwick::appcore
