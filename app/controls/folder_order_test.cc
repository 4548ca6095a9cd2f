#include "app/controls/folder_order.h"

#include <gtest/gtest.h>

namespace fernwick::app::controls {
namespace {

using model::Folder;
using model::FolderOrigin;
using Ids = std::vector<std::string>;

Folder Local(std::string id, std::optional<std::string> parent = std::nullopt) {
  model::Folder out;
  out.id = std::move(id);
  out.origin = FolderOrigin::local();
  out.parentID = std::move(parent);
  out.onThisMac = true;
  return out;
}
Folder Remote(std::string id, FolderOrigin origin, bool here, std::optional<std::string> parent = std::nullopt) {
  model::Folder out;
  out.id = std::move(id);
  out.origin = std::move(origin);
  out.parentID = std::move(parent);
  out.onThisMac = here;
  return out;
}

TEST(FolderOrder, TheTwoGroupsListTheirFoldersInOrder) {
  const FolderOrigin me = FolderOrigin::account("alice"), crew = FolderOrigin::team("crew");
  struct Case {
    std::string what;
    std::vector<Folder> folders;
    Ids local, account;
  };
  const std::vector<Case> cases = {
      {"roots and nesting, depth first with siblings in snapshot order",
       {Local("A"), Local("A1", "A"), Local("B"), Local("A1a", "A1"), Local("A2", "A")},
       {"A", "A1", "A1a", "A2", "B"},
       {}},
      {"a folder whose parent no root reaches is nowhere",
       {Local("A"), Local("lost", "gone"), Local("under-lost", "lost")},
       {"A"},
       {}},
      {"every folder nested: no roots, nothing listed", {Local("x", "y"), Local("y", "x")}, {}, {}},
      {"a team folder under a local root is listed there and in the account group",
       {Local("A"), Remote("T", crew, true, "A")},
       {"A", "T"},
       {"T"}},
      {"account folders: here before away, the account's own before the teams'",
       {Remote("P1", me, false), Remote("T1", crew, true), Remote("P2", me, true), Remote("T2", crew, false)},
       {},
       {"P2", "T1", "P1", "T2"}},
      {"a repeated id is listed once", {Local("A"), Local("A1", "A"), Local("A1", "A")}, {"A", "A1", "A1"}, {}},
  };
  for (const Case& c : cases) {
    model::HostSnapshot s;
    s.folders = c.folders;
    EXPECT_EQ(FolderOrder::orderedLocalFolders(s), c.local) << c.what;
    EXPECT_EQ(FolderOrder::orderedAccountFolders(s), c.account) << c.what;
  }
}

TEST(FolderOrder, AFoldersWaitingCountIsItsItemsBySubjectOnly) {
  model::HostSnapshot s;
  for (std::optional<std::string> subject : {std::optional<std::string>("f1"), std::optional<std::string>("f1"),
                                             std::optional<std::string>("f2"), std::optional<std::string>(),
                                             std::optional<std::string>("f1")}) {
    model::WaitingItem w;
    w.subjectID = subject;
    s.waiting.push_back(w);
  }
  EXPECT_EQ(FolderOrder::waitingCount(s, "f1"), 3);
  EXPECT_EQ(FolderOrder::waitingCount(s, "f2"), 1);
  EXPECT_EQ(FolderOrder::waitingCount(s, ""), 0);
  EXPECT_EQ(FolderOrder::waitingCount(s, "f3"), 0);
}

}  // namespace
}  // namespace fernwick::app::controls
