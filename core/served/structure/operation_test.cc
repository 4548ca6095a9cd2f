// The structure operations on disk, without a live-room service.
#include "core/served/structure/operation.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/served/storage/page_state_store.h"
#include "core/served/structure/operation_test_support.h"

namespace fernwick::structure {
namespace {

using testing::StructureTest;

class Operations : public StructureTest {
 protected:
  // A document with two versions and page state.
  void Document(const std::string& name, const std::string& site) {
    Put(name, "<p>" + name + "</p>");
    Put(".corvanta/versions/" + site + "/1.html", "v1");
    Put(".corvanta/versions/" + site + "/2.html", "v2");
    ASSERT_TRUE(served::WritePageState(base_dir, name, {1, "rev", "<script></script>"}, false));
  }
  bool HasState(const std::string& name) {
    auto st = served::ReadStored(base_dir, name);
    return st && st->has_value();
  }
};

TEST_F(Operations, AMoveCarriesPageStateHistoryAndTheHook) {
  Document("a.html", "a");
  Put(".corvanta/versions/a/sub/9.html", "history of a folder named a");
  auto a = Run("move", {Step("a.html", "b.html", "move")});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");
  EXPECT_EQ(a->completed, 1);
  EXPECT_EQ(a->reason, "");
  EXPECT_FALSE(a->error);
  EXPECT_EQ(Get("b.html"), "<p>a.html</p>");
  EXPECT_FALSE(Has("a.html"));
  EXPECT_EQ(Get(".corvanta/versions/b/1.html"), "v1");
  EXPECT_EQ(Get(".corvanta/versions/b/2.html"), "v2");
  EXPECT_FALSE(Has(".corvanta/versions/a/1.html"));
  EXPECT_EQ(Get(".corvanta/versions/a/sub/9.html"), "history of a folder named a");
  EXPECT_TRUE(HasState("b.html"));
  EXPECT_FALSE(HasState("a.html"));
  EXPECT_EQ(calls, (std::vector<Call>{{"structure", "a.html", "b.html", false}}));
}

TEST_F(Operations, AMoveOntoATakenNameFailsAndChangesNothing) {
  Document("a.html", "a");
  Put("b.html", "b");
  const std::string before = Tree();
  auto a = Run("move", {Step("a.html", "b.html", "move")});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "failed");
  EXPECT_EQ(a->completed, 0);
  EXPECT_EQ(a->reason, "EEXIST");
  ASSERT_TRUE(a->error);
  EXPECT_EQ(a->error->message(), "rename " + P("b.html") + ": File exists");
  EXPECT_EQ(Tree(), before);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Operations, AStoppedMoveIsPartialAndOnlyTheDoneStepsFollowUp) {
  Document("one.html", "one");
  Document("two.html", "two");
  Document("three.html", "three");
  Put("taken.html", "t");
  auto a = Run("move", {Step("one.html", "uno.html", "move"), Step("two.html", "taken.html", "move"),
                        Step("three.html", "tres.html", "move")});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "partial");
  EXPECT_EQ(a->completed, 1);
  EXPECT_EQ(a->reason, "EEXIST");
  EXPECT_TRUE(HasState("uno.html"));
  EXPECT_EQ(Get(".corvanta/versions/uno/1.html"), "v1");
  EXPECT_TRUE(HasState("two.html"));
  EXPECT_EQ(Get(".corvanta/versions/two/1.html"), "v1");
  EXPECT_EQ(Get("three.html"), "<p>three.html</p>");
  EXPECT_EQ(Get(".corvanta/versions/three/1.html"), "v1");
  EXPECT_EQ(calls, (std::vector<Call>{{"structure", "one.html", "uno.html", false}}));
}

TEST_F(Operations, TrashLeavesHistoryDropsStateAndRetires) {
  Document("a.html", "a");
  auto a = Run("trash", {Step("a.html", ".trash/a.html", "drop")});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");
  EXPECT_EQ(Get(".trash/a.html"), "<p>a.html</p>");
  EXPECT_EQ(Get(".corvanta/versions/a/1.html"), "v1");
  EXPECT_FALSE(Has(".corvanta/versions/.trash"));
  EXPECT_FALSE(HasState("a.html"));
  EXPECT_FALSE(HasState(".trash/a.html"));
  EXPECT_EQ(calls, (std::vector<Call>{{"retire", "a.html", "", false}}));

  // Plain trash keeps the destination exclusive.
  Put("a.html", "again");
  auto taken = Run("trash", {Step("a.html", ".trash/a.html")});
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->outcome, "failed");
  EXPECT_EQ(taken->reason, "EEXIST");
}

TEST_F(Operations, SyncTrashOntoATakenNameTakesTheTimeRaisedWhileTaken) {
  Put("a.html", "newest");
  Put(".trash/a.html", "first");
  Put(".trash/a.html." + std::to_string(testing::kNow), "second");
  auto a = Run("sync-trash", {Step("a.html", ".trash/a.html")});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");
  EXPECT_EQ(Get(".trash/a.html"), "first");
  EXPECT_EQ(Get(".trash/a.html." + std::to_string(testing::kNow)), "second");
  EXPECT_EQ(Get(".trash/a.html." + std::to_string(testing::kNow + 1)), "newest");
  EXPECT_FALSE(Has("a.html"));
  EXPECT_EQ(calls, (std::vector<Call>{{"retire", "a.html", "", false}}));
}

TEST_F(Operations, AFolderMoveCarriesItsDocumentsStateAndHistory) {
  Document("notes/x.html", "notes/x");
  Put(".corvanta/versions/notes/1.html", "of notes.html beside the folder");
  auto a = Run("move", {Step("notes", "archive", "move")});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");
  EXPECT_EQ(Get("archive/x.html"), "<p>notes/x.html</p>");
  EXPECT_TRUE(HasState("archive/x.html"));
  EXPECT_FALSE(HasState("notes/x.html"));
  EXPECT_EQ(Get(".corvanta/versions/archive/x/1.html"), "v1");
  EXPECT_EQ(Get(".corvanta/versions/notes/1.html"), "of notes.html beside the folder");
  EXPECT_EQ(calls, (std::vector<Call>{{"structure", "notes", "archive", true}}));
}

TEST_F(Operations, AHistoryThatCannotMoveIsLoggedAndTheHookStillRuns) {
  Put("a.html", "a");
  Put(".corvanta/versions/a/1.html", "v1");
  Put(".corvanta/versions/b", "a file where the history folder goes");
  auto a = Run("move", {Step("a.html", "b.html")});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].starts_with("structure move: the history of a.html did not move: ")) << logs[0];
  EXPECT_EQ(calls, (std::vector<Call>{{"structure", "a.html", "b.html", false}}));
}

TEST_F(Operations, APageStateFailureStopsTheFollowUp) {
  Document("a.html", "a");
  Document("c.html", "c");
  // The state of b.html cannot be written: a folder stands in its place.
  Put(".corvanta/blockeditor-state/b.html.json/x", "in the way");
  auto a = Run("move", {Step("a.html", "b.html", "move"), Step("c.html", "d.html", "move")});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");
  EXPECT_EQ(a->completed, 2);
  ASSERT_TRUE(a->page_state_error);
  EXPECT_EQ(Get("d.html"), "<p>c.html</p>");
  EXPECT_EQ(Get(".corvanta/versions/c/1.html"), "v1");  // the second entry's follow-up never ran
  EXPECT_TRUE(calls.empty());
}

TEST_F(Operations, ADuplicateCopiesAndTellsTheCopyHook) {
  const std::string page = "<p>keep</p><div data-paid-only>secret</div>";
  Put("d/a.html", page);
  Put("d/.corvanta/versions/a/1.html", page);
  auto a = Run("duplicate", {Step("d", "copies/d2"), Step("d/a.html", "d/a.html")});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "partial");
  EXPECT_EQ(a->completed, 1);
  EXPECT_EQ(a->reason, "EEXIST");
  EXPECT_EQ(Get("copies/d2/a.html"), "<p>keep</p>");
  EXPECT_EQ(Get("copies/d2/.corvanta/versions/a/1.html"), page);
  EXPECT_EQ(Get("d/a.html"), page);
  EXPECT_EQ(calls, (std::vector<Call>{{"copy", "d", "copies/d2", false}}));
}

TEST_F(Operations, FoldersAreMadeInOrderUntilOneFails) {
  auto a = Run("folder", {Step("", "n"), Step("", "n/m"), Step("", "x/y"), Step("", "z")});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "partial");
  EXPECT_EQ(a->completed, 2);
  EXPECT_EQ(a->reason, "ENOENT");
  EXPECT_TRUE(std::filesystem::is_directory(P("n/m")));
  EXPECT_FALSE(Has("z"));
  EXPECT_TRUE(calls.empty());
}

TEST_F(Operations, EmptyingTheTrash) {
  auto none = Run("empty-trash", {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->outcome, "committed");
  EXPECT_EQ(none->completed, 0);

  Put(".trash", "a file");
  auto file = Run("empty-trash", {});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->outcome, "failed");
  EXPECT_EQ(file->completed, 0);
  EXPECT_EQ(file->reason, "ENOTDIR");
  EXPECT_EQ(file->error->message(), "lstat " + P(".trash") + ": structure: not a directory");
  EXPECT_EQ(Get(".trash"), "a file");

  std::filesystem::remove(P(".trash"));
  Put("kept/k.html", "k");
  std::filesystem::create_directory_symlink(P("kept"), P(".trash"));
  auto link = Run("empty-trash", {});
  ASSERT_TRUE(link);
  EXPECT_EQ(link->reason, "ENOTDIR");
  EXPECT_EQ(Get("kept/k.html"), "k");

  std::filesystem::remove(P(".trash"));
  Put(".trash/a.html", "a");
  Put(".trash/d/b.html", "b");
  auto full = Run("empty-trash", {});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->outcome, "committed");
  EXPECT_EQ(full->completed, 2);
  EXPECT_TRUE(std::filesystem::is_empty(P(".trash")));
}

TEST_F(Operations, EveryKindNamesTheErrorThatStoppedIt) {
  struct Case {
    std::string kind, from, to;
    std::string outcome, reason;
  } cases[] = {
      {"move", "missing.html", "m.html", "failed", "ENOENT"},
      {"move", "a.html", "file.html/a.html", "failed", "ENOTDIR"},
      {"move", "d", "d/inside", "failed", "failed"},
      {"sync-move", "a.html", "file.html", "failed", "EEXIST"},
      {"trash", "missing.html", ".trash/missing.html", "failed", "ENOENT"},
      {"sync-trash", "missing.html", ".trash/missing.html", "failed", "ENOENT"},
      {"duplicate", "a.html", "file.html", "failed", "EEXIST"},
      {"duplicate", "missing.html", "m.html", "failed", "ENOENT"},
      {"duplicate", "a.html", "file.html/a.html", "failed", "ENOTDIR"},
      {"folder", "", "d", "failed", "EEXIST"},
      {"folder", "", "file.html/sub", "failed", "ENOTDIR"},
      {"folder", "", "no/sub", "failed", "ENOENT"},
  };
  Put("a.html", "a");
  Put("file.html", "f");
  Put("d/x.html", "x");
  // A move makes its destination's folders before it renames: the trash
  // stands already, so a failed step changes nothing at all.
  std::filesystem::create_directory(P(".trash"));
  const std::string before = Tree();
  for (const Case& c : cases) {
    auto a = Run(c.kind, {Step(c.from, c.to)});
    ASSERT_TRUE(a) << c.kind << " " << c.to;
    EXPECT_EQ(a->outcome, c.outcome) << c.kind << " " << c.from << " -> " << c.to;
    EXPECT_EQ(a->reason, c.reason) << c.kind << " " << c.from << " -> " << c.to << ": "
                                   << (a->error ? a->error->message() : "no error");
    EXPECT_EQ(a->completed, 0);
    EXPECT_EQ(Tree(), before) << c.kind << " " << c.from << " -> " << c.to;
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(Operations, AnUnknownKindIsAnErrorNotAnAnswer) {
  Put("a.html", "a");
  auto a = Run("paste", {Step("a.html", "b.html")});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(), "Unknown structure kind: paste");
  EXPECT_EQ(Get("a.html"), "a");
}

TEST_F(Operations, TheOperationWaitsForWritesInProgressUnderTheBulkGate) {
  Put("a.html", "a");
  served::HeldLock writer = locks.Lock(P("a.html"));
  base::Result<Answer> a = base::Fail("not run");
  std::thread op([&] { a = Run("move", {Step("a.html", "b.html")}); });
  // Wait (bounded) until the operation is queued behind the write.
  for (int i = 0; i < 1000 && locks.stats().bulk_waiting == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(locks.stats().bulk_waiting, 1u);
  EXPECT_EQ(Get("a.html"), "a");
  writer.Release();
  op.join();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");
  EXPECT_EQ(Get("b.html"), "a");
  EXPECT_FALSE(locks.stats().bulk_held);
}

}  // namespace
}  // namespace fernwick::structure
