#include "app/model/waiting_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/round_trip_testing.h"

namespace fernwick::app::model {
namespace {

using coding::Failure;
using checks::ExpectReadFails;
using checks::ExpectRoundTrip;
using checks::MustRead;
using WaitingItemKind = WaitingItem::Kind;

struct KindCase {
  WaitingItemKind kind;
  std::string_view raw;
  SettingsPane pane;
  bool earnsDot;
};

const KindCase kKinds[] = {
    {WaitingItemKind::conflict, "conflict", SettingsPane::folders, true},
    {WaitingItemKind::programRequest, "programRequest", SettingsPane::folders, true},
    {WaitingItemKind::syncKeyRefused, "syncKeyRefused", SettingsPane::sync, true},
    {WaitingItemKind::folderMissing, "folderMissing", SettingsPane::folders, true},
    {WaitingItemKind::serviceFailed, "serviceFailed", SettingsPane::advanced, true},
    {WaitingItemKind::programFileMissing, "programFileMissing", SettingsPane::folders, false},
    {WaitingItemKind::fileTooBig, "fileTooBig", SettingsPane::folders, false},
    {WaitingItemKind::teamToSetUp, "teamToSetUp", SettingsPane::folders, false},
    {WaitingItemKind::removalHeld, "removalHeld", SettingsPane::folders, true},
    {WaitingItemKind::fileNotText, "fileNotText", SettingsPane::folders, false},
    {WaitingItemKind::nameClash, "nameClash", SettingsPane::folders, false},
};

WaitingItem Item(WaitingItemKind k) {
  return WaitingItem{.id = "w-1", .kind = k, .title = "Something waits", .detail = "~/Site", .seen = false};
}

TEST(WaitingItem, Kinds) {
  std::vector<WaitingItemKind> all = AllCases<WaitingItemKind>();
  ASSERT_EQ(all.size(), 11u);
  EXPECT_EQ(all.front(), WaitingItemKind::conflict);
  EXPECT_EQ(all.back(), WaitingItemKind::nameClash);
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(kKinds[i].raw);
    EXPECT_EQ(all[i], kKinds[i].kind);
    EXPECT_EQ(RawValue(all[i]), kKinds[i].raw);
    EXPECT_EQ(FromRaw<WaitingItemKind>(kKinds[i].raw), all[i]);
    EXPECT_EQ(pane(all[i]), kKinds[i].pane);
    EXPECT_EQ(earnsDot(all[i]), kKinds[i].earnsDot);
  }
  for (std::string_view bad : {"Conflict", "NAMECLASH", "programrequest", " conflict", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(FromRaw<WaitingItemKind>(bad), std::nullopt);
  }
}

TEST(WaitingItem, CoreChoicesWinOverTheKind) {
  std::vector<std::optional<SettingsPane>> panes = {std::nullopt};
  for (SettingsPane p : AllCases<SettingsPane>()) panes.push_back(p);
  const std::optional<bool> dots[] = {std::nullopt, true, false};
  for (const KindCase& k : kKinds) {
    for (const auto& host_pane : panes) {
      for (const auto& host_dot : dots) {
        SCOPED_TRACE(std::string(k.raw) + " pane " + (host_pane ? std::string(RawValue(*host_pane)) : "absent") +
                     " dot " + (host_dot ? (*host_dot ? "true" : "false") : "absent"));
        WaitingItem item = Item(k.kind);
        item.hostPane = host_pane;
        item.hostEarnsDot = host_dot;
        EXPECT_EQ(item.pane(), host_pane ? *host_pane : k.pane);
        EXPECT_EQ(item.earnsDot(), host_dot ? *host_dot : k.earnsDot);
      }
    }
  }
  // The cases the rules are written for.
  WaitingItem key = Item(WaitingItemKind::syncKeyRefused);
  EXPECT_EQ(key.pane(), SettingsPane::sync);
  key.hostPane = SettingsPane::advanced;
  EXPECT_EQ(key.pane(), SettingsPane::advanced);
  WaitingItem big = Item(WaitingItemKind::fileTooBig);
  EXPECT_FALSE(big.earnsDot());
  big.hostEarnsDot = true;
  EXPECT_TRUE(big.earnsDot());
  WaitingItem conflict = Item(WaitingItemKind::conflict);
  conflict.hostEarnsDot = false;
  EXPECT_FALSE(conflict.earnsDot());
  EXPECT_EQ(Item(WaitingItemKind::programRequest).pane(), SettingsPane::folders);
}

TEST(WaitingItem, Form) {
  WaitingItem full = Item(WaitingItemKind::programRequest);
  full.subjectID = "q1";
  full.seen = true;
  full.hostPane = SettingsPane::aiEditing;
  full.hostEarnsDot = false;
  ExpectRoundTrip(full);
  EXPECT_NE(coding::EncodeDocument(full).find(R"("hostPane":"ai")"), std::string::npos);
  ExpectRoundTrip(Item(WaitingItemKind::nameClash), {"subjectID", "hostPane", "hostEarnsDot"});

  auto read = MustRead<WaitingItem>(R"({"id":"w-2","kind":"conflict","title":"t","detail":"","seen":false})");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->hostPane.has_value());
  EXPECT_FALSE(read->hostEarnsDot.has_value());
  EXPECT_EQ(coding::EncodeDocument(*read), R"({"id":"w-2","kind":"conflict","title":"t","detail":"","seen":false})");

  for (std::string_view key : {"id", "kind", "title", "detail", "seen"}) {
    SCOPED_TRACE(key);
    json::Value v = coding::Encode(full);
    v.object().Erase(key);
    ExpectReadFails<WaitingItem>(coding::WriteDocument(v), Failure::kKeyNotFound, key);
  }
  ExpectReadFails<WaitingItem>(R"({"id":"w","kind":"conflict","title":"","detail":"","seen":false,"hostPane":"aiEditing"})",
                               Failure::kDataCorrupted, "hostPane");
  ExpectReadFails<WaitingItem>(R"({"id":"w","kind":"conflict","title":"","detail":"","seen":false,"hostPane":"programs"})",
                               Failure::kDataCorrupted, "hostPane");
  ExpectReadFails<WaitingItem>(R"({"id":"w","kind":"Conflict","title":"","detail":"","seen":false})",
                               Failure::kDataCorrupted, "kind");
}

TEST(WaitCounts, FormAndEquality) {
  WaitCounts a{.total = 3, .byPane = {{"folders", 2}, {"sync", 1}}, .dot = true};
  ExpectRoundTrip(a, {}, {"byPane"});
  WaitCounts empty_a{.total = 0, .byPane = {}, .dot = false};
  WaitCounts empty_b{.total = 0, .byPane = {}, .dot = false};
  EXPECT_EQ(empty_a, empty_b);
  WaitCounts b = a;
  b.byPane["sync"] = 2;
  EXPECT_NE(a, b);
  WaitCounts c = a;
  c.byPane["apps"] = 0;
  EXPECT_NE(a, c);
  // Maps compare by content, whatever the order of the keys in the text.
  auto read = MustRead<WaitCounts>(R"({"total":3,"byPane":{"sync":1,"folders":2},"dot":true})");
  EXPECT_EQ(read, a);
  for (std::string_view key : {"total", "byPane", "dot"}) {
    SCOPED_TRACE(key);
    json::Value v = coding::Encode(a);
    v.object().Erase(key);
    ExpectReadFails<WaitCounts>(coding::WriteDocument(v), Failure::kKeyNotFound, key);
  }
  ExpectReadFails<WaitCounts>(R"({"total":3,"byPane":{"sync":"1"},"dot":true})", Failure::kTypeMismatch,
                              "byPane.sync");
}

}  // namespace
}  // namespace fernwick::app::model
