#include "app/controls/sheet_rules.h"

#include <gtest/gtest.h>

#include "app/model/snapshot_testing.h"

namespace fernwick::app::controls {
namespace {

model::Folder ServedAt(std::string id, std::string name, std::string path, std::string address) {
  model::Folder out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.path = std::move(path);
  out.served = true;
  out.address = std::move(address);
  return out;
}

TEST(ServeRules, DefaultNames) {
  const std::string l38(38, 'a'), l39(39, 'b'), l45(45, 'c');
  const std::pair<std::string, std::string> cases[] = {
      {"~/Sites/My Blog", "my-blog"},
      {"~/Documents/2024 Notes (old)", "2024-notes-old"},
      {"~/x/__init__", "init"},
      {"~/Sites/Über Café", "ber-caf"},
      {"~/Sites/ÉCOLE", "cole"},  // full lower-casing, then only ASCII counts
      {"~/İstanbul", "i-stanbul"},  // full lower-casing: "i" and a combining dot
      {"~/İİİİİİİİİ", "i-i-i-i-i-i-i-i-i"},  // lower-cased text longer than the name
      {"~/Sites/My Blog/", "my-blog"},
      {"/", "folder"},
      {"", "folder"},
      {"~/Sites/---", "folder"},
      {"~/" + l45, l45.substr(0, 40)},
      {"~/" + l38 + " bc", l38 + "-b"},
      {"~/" + l39 + " b", l39},
      {"~/a\xff" "b", "a-b"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(ServeRules::defaultName(path), name) << path;
}

TEST(ServeRules, PathAndNameProblems) {
  model::Folder notes = model::testing::FolderOf("f2", "Notes", "~/Notes");  // not served
  notes.address = "notes.fernwick.localhost:1212";
  model::HostSnapshot s = model::testing::SnapshotOfFolders(
      {ServedAt("f1", "Blog", "~/Sites/blog", "blog.fernwick.localhost:1212"), notes,
       ServedAt("f3", "Empty", "", "empty.fernwick.localhost:1212")});
  struct PathCase {
    std::string path;
    std::optional<std::string> folderID;
    std::optional<std::string> want;
  };
  const PathCase paths[] = {
      {"~/Sites/blog", std::nullopt, "Blog is already served."},
      {"~/Sites/blog/drafts", std::nullopt, "This is inside Blog, which is already served."},
      {"~/Sites/blogs", std::nullopt, std::nullopt},
      {"~/Sites", std::nullopt, std::nullopt},
      {"~/Sites/blog", "f1", std::nullopt},
      {"~/Notes", std::nullopt, std::nullopt},
      {"~/CorvantaLocal/velmora", std::nullopt, std::nullopt},
  };
  for (const PathCase& c : paths) EXPECT_EQ(ServeRules::pathProblem(c.path, c.folderID, s), c.want) << c.path;

  EXPECT_EQ(ServeRules::nameProblem("Blog", std::nullopt, s), "\u201cBlog\u201d is already taken. Try another name.");
  EXPECT_FALSE(ServeRules::nameProblem("Blog", "f1", s));
  EXPECT_FALSE(ServeRules::nameProblem("notes", std::nullopt, s));  // not served
  EXPECT_FALSE(ServeRules::nameProblem("", std::nullopt, s));
  EXPECT_FALSE(ServeRules::canServe("~/Elsewhere", "", std::nullopt, s));
  EXPECT_TRUE(ServeRules::canServe("~/Elsewhere", "elsewhere", std::nullopt, s));
  EXPECT_FALSE(ServeRules::canServe("~/Sites/blog/x", "x", std::nullopt, s));

  s.localMoveOffer = true;
  EXPECT_EQ(ServeRules::pathProblem("~/CorvantaLocal/velmora", std::nullopt, s),
            "Corvanta Local is still serving this folder. Use Add Corvanta Local folders first.");
}

TEST(ServeRules, PicksAddressesAndStartNames) {
  model::HostSnapshot s;
  EXPECT_EQ(ServeRules::firstPick(s), 0u);
  s.folders = {ServedAt("f1", "Protos", "~/Sites", "")};  // above the first pick and the third
  EXPECT_EQ(ServeRules::firstPick(s), 1u);
  s.folders.push_back(ServedAt("f2", "Apps", "~/corvanta/velmora/apps", "apps.fernwick.localhost:1212"));
  EXPECT_EQ(ServeRules::firstPick(s), 3u);
  s.localMoveOffer = true;
  EXPECT_EQ(ServeRules::firstPick(s), 0u);  // nothing qualifies
  EXPECT_EQ(ServeRules::path(std::nullopt, 5, s), "~/corvanta/velmora/apps");
  EXPECT_EQ(ServeRules::path("f1", 5, s), "~/Sites");
  EXPECT_EQ(ServeRules::startName("f2", s), "apps");
  EXPECT_EQ(ServeRules::startName("f1", s), "sites");  // no address: from the path
  EXPECT_EQ(ServeRules::startName(std::nullopt, model::HostSnapshot{}), "prototypes");

  EXPECT_EQ(ServeRules::address("My-Site"), "my-site.fernwick.localhost:1212");
  EXPECT_EQ(ServeRules::addressName("blog.fernwick.localhost:1212"), "blog");
  EXPECT_EQ(ServeRules::addressName("plain"), "plain");
  EXPECT_EQ(ServeRules::addressName(""), "");
}

TEST(TrustRules, MainFoldersAndPicks) {
  for (const auto& [path, main] : std::vector<std::pair<std::string, bool>>{
           {"~", true}, {"~/Documents", true}, {"~/Downloads", true}, {"~/Documents/", false},
           {"~/Documents/Notes", false}, {"~/documents", false}}) {
    EXPECT_EQ(TrustRules::isMainFolder(path), main) << path;
  }
  model::HostSnapshot s;
  EXPECT_EQ(TrustRules::firstPick(s)->path, "~/Documents");
  EXPECT_EQ(TrustRules::pick("~/Documents", s)->path, "~/Documents/Notes");
  EXPECT_EQ(TrustRules::pick("~/Documents/Notes", s)->path, "~/Documents/Recipes");
  s.folders = {model::testing::FolderOf("a", "", "~/Documents/Notes")};
  EXPECT_EQ(TrustRules::pick("~/Documents", s)->path, "~/Documents/Recipes");
  s.folders.push_back(model::testing::FolderOf("b", "", "~/Documents/Recipes"));
  EXPECT_FALSE(TrustRules::pick("~/Documents", s));
  s.folders.push_back(model::testing::FolderOf("c", "", "~/Documents"));
  EXPECT_FALSE(TrustRules::firstPick(s));
  EXPECT_EQ(TrustRules::trustedInside("~/Documents", s), 2u);

  model::Folder account;
  account.id = "d";
  account.path = "~/Documents/Team";
  account.origin = model::FolderOrigin::account("ann");
  s.folders.push_back(account);
  EXPECT_EQ(TrustRules::trustedInside("~/Documents", s), 2u);
  EXPECT_EQ(TrustRules::trustedInside("~/Doc", s), 0u);
}

TEST(SheetRules, RetryMoveConnectTeamAndPrograms) {
  for (const auto& [code, retryable, want] : std::vector<std::tuple<std::string, bool, bool>>{
           {"host-error", false, true}, {"interrupted", false, true}, {"unreachable", false, true},
           {"taken", true, true}, {"taken", false, false}}) {
    EXPECT_EQ(SheetRules::isRetryable({.code = code, .retryable = retryable}), want) << code;
  }

  const std::vector<model::MoveFolderInfo> listed = {{.id = "b"}, {.id = "a"}, {.id = "c"}};
  EXPECT_EQ(MoveRules::ordered(listed, {"a", "b", "z"}), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(MoveRules::canMove({.localRunning = true}, {"a"}, "key"));
  EXPECT_FALSE(MoveRules::canMove({}, {}, "key"));
  EXPECT_FALSE(MoveRules::canMove({.needsKey = true}, {"a"}, ""));
  EXPECT_TRUE(MoveRules::canMove({.needsKey = true}, {"a"}, "k"));
  EXPECT_TRUE(MoveRules::canMove({}, {"a"}, ""));

  for (const auto& [key, ok] : std::vector<std::pair<std::string, bool>>{
           {"cvsk_", false}, {"cvsk_1234567", true}, {"cvsk_123456", false}, {"abcd_1234567", false},
           {"cvsk_e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", false},  // six characters of two scalars each
           {"cvsk_\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true}, {" cvsk_1234567", false}}) {
    EXPECT_EQ(ConnectRules::accepts(key), ok) << key;
  }

  model::Folder team;
  team.id = "t";
  team.name = "Design Team";
  EXPECT_EQ(TeamSetupRules::samplePaths(team),
            (std::array<std::string, 3>{"~/corvanta/Design Team", "~/Documents", "~/corvanta/velmora/design-team"}));
  EXPECT_EQ(TeamSetupRules::address(team), "design-team.fernwick.localhost:1212");
  model::HostSnapshot s = model::testing::SnapshotOfFolders(
      {model::testing::FolderOf("a", "Ann's", "~/corvanta/ann"), model::testing::FolderOf("e", "Nowhere", "")});
  EXPECT_EQ(TeamSetupRules::problem("~", s), "This folder isn't empty. Choose an empty one.");
  EXPECT_EQ(TeamSetupRules::problem("~/corvanta/ann/team", s), "It's inside Ann's.");
  EXPECT_FALSE(TeamSetupRules::problem("~/corvanta/ann", s));
  EXPECT_FALSE(TeamSetupRules::problem("~/corvanta", s));

  EXPECT_EQ(ProgramRules::defaultName("~/bin/My Tool.v2.sh"), "my tool.v2");
  EXPECT_EQ(ProgramRules::defaultName("/usr/bin/Deno"), "deno");
  s.programs = {model::Program{.id = "p", .name = "my-tool"}};
  using P = ProgramNameProblem;
  for (const auto& [name, want] : std::vector<std::pair<std::string, std::optional<P>>>{
           {"My-Tool", P::invalid}, {"my tool", P::invalid}, {"", P::invalid}, {"my_tool", P::invalid},
           {"caf\u00e9", P::invalid}, {"my-tool", P::taken}, {"-", std::nullopt}, {"tool-2", std::nullopt}}) {
    EXPECT_EQ(ProgramRules::nameProblem(name, s), want) << name;
  }
}

}  // namespace
}  // namespace fernwick::app::controls
