#include "core/served/program_docs/program_access.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/served/commits/commit_fixture.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"

namespace fernwick::serveddocs {
namespace {

using commits::testing::ListPage;

class ProgramAccessTest : public commits::testing::CommitFixture {
 protected:
  void SetUp() override {
    CommitFixture::SetUp();
    shared = std::shared_ptr<commits::CommitHost>(host.release());
    access = std::make_unique<ProgramAccess>([this](const std::string& id) -> std::shared_ptr<commits::CommitHost> {
      lookups++;
      if (id != "r1" || unmounted) return nullptr;
      return remount_after >= 0 && lookups > remount_after ? other : shared;
    }, WriterLookup());
    Put("a.html", page);
  }
  std::string Tag() const { return specwire::Etag(Read("a.html")); }
  Outcome<Written> Save(const std::string& bytes, const std::string& if_match, OwnerCheck owned = {}) {
    return access->SaveDocument("r1", "a.html", bytes, if_match, "", owned);
  }

  const std::string page = "<!DOCTYPE html>\n<html><body><p>one</p></body></html>\n";
  const std::string next = "<!DOCTYPE html>\n<html><body><p>two</p></body></html>\n";
  std::shared_ptr<commits::CommitHost> shared, other;
  std::unique_ptr<ProgramAccess> access;
  std::atomic<int> lookups{0};
  int remount_after = -1;
  bool unmounted = false;
};

TEST_F(ProgramAccessTest, OnlyTheExactTagWrites) {
  auto read = access->Read("r1", "a.html");
  ASSERT_TRUE(read) << read.error().err.message();
  EXPECT_EQ(read->Bytes, page);
  EXPECT_EQ(read->Etag, Tag());
  const std::string weak = "W/" + read->Etag;
  for (const std::string& bad : {std::string(), std::string("*"), weak, read->Etag + ", " + read->Etag,
                                 std::string("\"other\"")}) {
    auto res = Save(next, bad);
    ASSERT_FALSE(res) << bad;
    EXPECT_EQ(res.error().err.message(), kStaleText) << bad;
    ASSERT_TRUE(res.error().stale) << bad;
    EXPECT_EQ(res.error().stale->Etag, read->Etag) << bad;
    EXPECT_EQ(Read("a.html"), page) << bad;
  }

  auto saved = access->SaveDocument("r1", "a.html", next, " " + read->Etag + " ", "agent-save-1", {});
  ASSERT_TRUE(saved) << saved.error().err.message();
  EXPECT_TRUE(saved->Changed);
  EXPECT_EQ(saved->Etag, Tag());
  EXPECT_EQ(Read("a.html"), next);
  ASSERT_FALSE(saved->UndoVersion.empty());
  EXPECT_EQ(base::ReadFile(site + "/.corvanta/versions/a/" + saved->UndoVersion).value_or(""), page)
      << "the undo version holds the replaced bytes";

  auto late = Save(page, read->Etag);
  ASSERT_FALSE(late);
  ASSERT_TRUE(late.error().stale);
  EXPECT_EQ(late.error().stale->Etag, saved->Etag);
  EXPECT_EQ(late.error().stale->SaveID, "agent-save-1") << "the save id of the bytes now stored";
  EXPECT_TRUE(access->SaveDocument("r1", "a.html", page, saved->Etag, std::string(129, 'x'), {}))
      << "a save id over 128 units is dropped, the save goes through";
  auto dropped = Save(next, "\"zz\"");
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().stale->SaveID, "");
  ASSERT_TRUE(Save(next, Tag()));
  saved->Etag = Tag();

  const size_t versions = Versions("a.html").size();
  auto same = Save(next, saved->Etag);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->Changed);
  EXPECT_EQ(same->Etag, saved->Etag);
  EXPECT_EQ(same->UndoVersion, "");
  EXPECT_EQ(Versions("a.html").size(), versions);
}

// A save starts from the page the last save placed while the file is as
// it was placed; a change from outside since is read and judged instead.
TEST_F(ProgramAccessTest, APageChangedOutsideSinceTheLastSaveIsJudgedAfresh) {
  auto first = Save(next, Tag());
  ASSERT_TRUE(first) << first.error().err.message();
  const std::string outside = "<!DOCTYPE html>\n<html><body><p>changed outside</p></body></html>\n";
  Put("a.html", outside);
  auto late = Save(page, first->Etag);
  ASSERT_FALSE(late) << "the tag of the page the last save placed no longer writes";
  ASSERT_TRUE(late.error().stale);
  EXPECT_EQ(late.error().stale->Etag, specwire::Etag(outside));
  EXPECT_EQ(Read("a.html"), outside);

  auto saved = Save(page, specwire::Etag(outside));
  ASSERT_TRUE(saved) << saved.error().err.message();
  EXPECT_EQ(Read("a.html"), page);
  EXPECT_EQ(base::ReadFile(site + "/.corvanta/versions/a/" + saved->UndoVersion).value_or(""), outside)
      << "the undo version holds the bytes changed outside";
  auto again = Save(next, saved->Etag);
  ASSERT_TRUE(again) << "the tag of the page just placed writes: " << again.error().err.message();
  EXPECT_EQ(Read("a.html"), next);
  // (The version of the page the save before placed may still be being
  // kept when this save comes: this save takes it over.)
  EXPECT_EQ(base::ReadFile(site + "/.corvanta/versions/a/" + again->UndoVersion).value_or(""), page)
      << "the undo version of a save right after another holds the bytes it replaced";
}

TEST_F(ProgramAccessTest, RefusedBytesWriteNothing) {
  std::string big = "<html>" + std::string(kMaxSave - 13, ' ') + "</html>";
  ASSERT_EQ(big.size(), kMaxSave);
  auto fits = Save(big, Tag());
  ASSERT_TRUE(fits) << fits.error().err.message();
  EXPECT_TRUE(fits->Changed);
  auto over = Save(big + " ", Tag());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().err.message(), kTooLarge);
  Put("a.html", page);

  struct Case {
    const char* name;
    std::string bytes, error;
    bool refused_data;
  } cases[] = {
      {"no root tag", "<p>loose</p><html></html>", std::string(kNotAPage), false},
      {"text before the root tag", "x<html></html>", std::string(kNotAPage), false},
      {"Latin-1", "<html><body>caf\xe9 cr\xe8me</body></html>",
       "served: a.html is not UTF-8, so it cannot be saved without changing its bytes.", true},
  };
  for (const Case& c : cases) {
    auto res = Save(c.bytes, Tag());
    ASSERT_FALSE(res) << c.name;
    EXPECT_EQ(res.error().err.message(), c.error) << c.name;
    EXPECT_EQ(res.error().data_refused.has_value(), c.refused_data) << c.name;
    EXPECT_EQ(Read("a.html"), page) << c.name;
  }
  auto upper = Save("<!-- c --><!DOCTYPE html>\n<HTML lang=en><body>ok</body></HTML>", Tag());
  EXPECT_TRUE(upper) << upper.error().err.message();
}

TEST_F(ProgramAccessTest, AFolderThatChangedHandsIsNoLongerServed) {
  const std::string tag = Tag();
  other = std::make_shared<commits::CommitHost>(site, "root-other", registry, hooks, nullptr);
  remount_after = 1;  // the write's own lookup finds another host
  auto res = Save(next, tag);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().err.message(), kNotServed);
  EXPECT_EQ(Read("a.html"), page);

  remount_after = -1;
  auto refused = Save(next, tag, [] { return false; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().err.message(), kNotServed);
  unmounted = true;
  EXPECT_EQ(Save(next, tag).error().err.message(), kNotServed);
  EXPECT_EQ(access->Read("r1", "a.html").error().err.message(), "served: root \"r1\" is not served");
  EXPECT_EQ(Read("a.html"), page);
}

TEST_F(ProgramAccessTest, DataIsReadByTheRulesAndWrittenOnlyThroughTheFolder) {
  Put("list.html", ListPage("Groceries", {"Milk", "Bread", "Eggs"}));
  auto data = access->ReadData("r1", "list.html");
  ASSERT_TRUE(data) << data.error().err.message();
  EXPECT_EQ(data->Bytes,
            R"({"title":"Groceries","todos":[{"id":"1","text":"Milk"},{"id":"2","text":"Bread"},{"id":"3","text":"Eggs"}]})");
  EXPECT_EQ(access->ReadData("r1", "a.html").error().err.message(), kNoRules);
  // (Writes share the folder's data route: core/served/host/data_write_test.cc.)
  auto unwired = access->WriteData("r1", "list.html", "{}", "", {});
  ASSERT_FALSE(unwired);
  EXPECT_EQ(unwired.error().err.message(), kNotServed);
  auto bad = access->WriteData("r1", "list.html", "{nope", "", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().err.message(), "served: The request body is not valid JSON.");
}

TEST_F(ProgramAccessTest, VersionsReadAndRestored) {
  const std::string tag = Tag();
  auto saved = Save(next, tag);
  ASSERT_TRUE(saved);
  const std::string undo = saved->UndoVersion;
  auto old = access->Version("r1", "a.html", undo);
  ASSERT_TRUE(old) << old.error().err.message();
  EXPECT_EQ(*old, page);
  EXPECT_EQ(access->Version("r1", "a.html", "a.html").error().err.message(), "served: \"a.html\" is not a version name");
  auto missing_version = access->Version("r1", "a.html", "2020-01-01-00-00-00-000+0000.html");
  ASSERT_FALSE(missing_version);
  EXPECT_TRUE(missing_version.error().err.Is(base::kNotExist));

  auto stale = access->RestoreDocument("r1", "a.html", undo, tag, "", {});
  ASSERT_FALSE(stale);
  ASSERT_TRUE(stale.error().stale);
  auto restored = access->RestoreDocument("r1", "a.html", undo, saved->Etag, "", {});
  ASSERT_TRUE(restored) << restored.error().err.message();
  EXPECT_TRUE(restored->Changed);
  EXPECT_EQ(Read("a.html"), page);

  auto plain = access->RestoreDocument("r1", "a.html", "a.html", Tag(), "", {});
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().err.Is(base::kNotExist)) << plain.error().err.message();
  auto gone = access->RestoreDocument("r1", "a.html", "2020-01-01-00-00-00-000+0000.html", Tag(), "", {});
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().err.message().starts_with("served: version \"2020-01-01-00-00-00-000+0000.html\" of a.html"))
      << gone.error().err.message();
  EXPECT_TRUE(gone.error().err.Is(base::kNotExist));

  auto fragment = access->KeepVersion("r1", "a.html", "<p>no page</p>");
  ASSERT_TRUE(fragment);
  auto not_page = access->RestoreDocument("r1", "a.html", *fragment, Tag(), "", {});
  ASSERT_FALSE(not_page);
  EXPECT_EQ(not_page.error().err.message(), kNotAPage);
  EXPECT_EQ(Read("a.html"), page);
}

// A link named like a version is no version: programs neither read nor
// restore the file it points at.
TEST_F(ProgramAccessTest, ALinkNamedLikeAVersionIsNeitherReadNorRestored) {
  Put("secret.txt", "<html><body>secret</body></html>");
  ASSERT_TRUE(base::MkdirAll(site + "/.corvanta/versions/a"));
  const std::string name = "2024-01-01-00-00-00-000+0000.html";
  ASSERT_TRUE(base::Symlink(site + "/secret.txt", site + "/.corvanta/versions/a/" + name));
  auto read = access->Version("r1", "a.html", name);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().err.Is(base::kNotExist)) << read.error().err.message();
  auto restored = access->RestoreDocument("r1", "a.html", name, Tag(), "", {});
  ASSERT_FALSE(restored);
  EXPECT_TRUE(restored.error().err.Is(base::kNotExist)) << restored.error().err.message();
  EXPECT_EQ(Read("a.html"), page);
}

TEST_F(ProgramAccessTest, KeptVersionsAndTargets) {
  auto kept = access->KeepVersion("r1", "a.html", "<html>kept</html>");
  ASSERT_TRUE(kept) << kept.error().err.message();
  EXPECT_TRUE(kept->ends_with(".html")) << *kept;
  EXPECT_EQ(Versions("a.html").at(0), "<html>kept</html>");
  EXPECT_FALSE(access->Read("r1", "a.txt"));
  EXPECT_FALSE(access->Read("r1", "../a.html"));
  EXPECT_FALSE(access->Read("r1", std::string(251, 'x') + ".html")) << "too long a name";
  auto missing = access->Read("r1", "gone.html");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().err.Is(base::kNotExist));
}

}  // namespace
}  // namespace fernwick::serveddocs
