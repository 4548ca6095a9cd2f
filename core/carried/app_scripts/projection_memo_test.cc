#include "core/carried/app_scripts/projection_memo.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace fernwick::pageapps {
namespace {

constexpr char kA[] = "https://a.example/a@1.0.0/a.js";
constexpr char kB[] = "https://b.example/b@2.0.0/b.js";

std::string Page(const std::string& body = "") {
  return std::string("<!doctype html><head><script src=\"") + kA + "\"></script>\n<script src=\" " + kB +
         " \"></script>\n<script src=\"" + kA + "\"></script></head><body>" + body + "</body>\n";
}

// The copies a resolver knows, and every address it was asked about.
struct Copies {
  std::map<std::string, std::string, std::less<>> local;
  std::vector<std::string> asked;
  ScriptResolver Resolver() {
    return [this](std::string_view address) -> std::optional<std::string> {
      asked.emplace_back(address);
      auto it = local.find(address);
      if (it == local.end()) return std::nullopt;
      return it->second;
    };
  }
  // What a projection without memo gives and asks.
  std::pair<std::string, std::vector<std::string>> Plain(const std::string& page) {
    asked.clear();
    std::string out = ProjectOutsideScripts(page, Resolver());
    std::vector<std::string> heard = std::move(asked);
    asked.clear();
    return {out, heard};
  }
};

// Each step serves a page in one slot after changing what the resolver
// knows; the memo must give and ask exactly what a projection without it
// does, whatever the memo kept from the step before.
TEST(ProjectionMemo, GivesAndAsksWhatTheProjectionDoesAfterEveryChange) {
  struct Step {
    const char* name;
    std::string page;
    std::map<std::string, std::string, std::less<>> local;
  };
  const std::map<std::string, std::string, std::less<>> both = {{kA, "/_/appscript/a.js"}, {kB, "/_/appscript/b.js"}};
  const std::vector<Step> steps = {
      {"first", Page(), both},
      {"same page, same copies", Page(), both},
      {"a copy gone", Page(), {{kA, "/_/appscript/a.js"}}},
      {"again without it", Page(), {{kA, "/_/appscript/a.js"}}},
      {"the copy kept again", Page(), both},
      {"a copy kept under another address", Page(), {{kA, "/_/appscript/a2.js"}, {kB, "/_/appscript/b.js"}}},
      {"an empty answer", Page(), {{kA, ""}, {kB, "/_/appscript/b.js"}}},
      {"no copies", Page(), {}},
      {"copies again", Page(), both},
      {"one byte more", Page("x"), both},
      {"one byte other", Page("y"), both},
      {"no outside script", "<script>let a = 1;</script>", both},
      {"back to the first page", Page(), both},
      {"not UTF-8", Page("\xff"), both},
  };
  ProjectionMemo memo;
  Copies copies;
  for (const Step& s : steps) {
    copies.local = s.local;
    const auto [want, want_asked] = copies.Plain(s.page);
    EXPECT_EQ(memo.Project("todo", s.page, copies.Resolver()), want) << s.name;
    EXPECT_EQ(copies.asked, want_asked) << s.name << ": each address asked once, in page order";
    copies.asked.clear();
  }
  EXPECT_EQ(memo.Entries(), 1u);
}

TEST(ProjectionMemo, SlotsKeepTheirOwnPages) {
  ProjectionMemo memo;
  Copies copies;
  copies.local = {{kA, "/_/appscript/a.js"}};
  const std::string one = Page("one"), two = Page("two");
  const std::string want_one = copies.Plain(one).first, want_two = copies.Plain(two).first;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(memo.Project("one", one, copies.Resolver()), want_one);
    EXPECT_EQ(memo.Project("two", two, copies.Resolver()), want_two);
  }
  EXPECT_EQ(memo.Entries(), 2u);
  // Another slot's page under a slot is projected anew.
  EXPECT_EQ(memo.Project("one", two, copies.Resolver()), want_two);
  EXPECT_EQ(memo.Project("two", one, copies.Resolver()), want_one);
}

TEST(ProjectionMemo, StaysWithinItsEntriesAndBytes) {
  Copies copies;
  copies.local = {{kA, "/_/appscript/a.js"}, {kB, "/_/appscript/b.js"}};
  {
    ProjectionMemo memo(4, 1 << 20);
    for (int i = 0; i < 20; i++) {
      const std::string page = Page(std::to_string(i));
      EXPECT_EQ(memo.Project("slot" + std::to_string(i), page, copies.Resolver()), copies.Plain(page).first);
      EXPECT_LE(memo.Entries(), 4u);
    }
    EXPECT_EQ(memo.Entries(), 4u);
  }
  {
    // Pages of 3 KB, kept with their results, in a budget of 64 KiB: a few
    // at a time; one of 9 KiB (more than an eighth) is never kept.
    ProjectionMemo memo(100, 64 << 10);
    for (int i = 0; i < 20; i++) {
      const std::string page = Page(std::string(3000, 'a' + i % 26));
      EXPECT_EQ(memo.Project("slot" + std::to_string(i), page, copies.Resolver()), copies.Plain(page).first);
      EXPECT_LE(memo.Bytes(), 64u << 10);
      EXPECT_GT(memo.Entries(), 0u);
    }
    const size_t before = memo.Entries();
    const std::string big = Page(std::string(9 << 10, 'z'));
    EXPECT_EQ(memo.Project("big", big, copies.Resolver()), copies.Plain(big).first);
    EXPECT_EQ(memo.Entries(), before);
    EXPECT_LE(memo.Bytes(), 64u << 10);
  }
}

}  // namespace
}  // namespace fernwick::pageapps
