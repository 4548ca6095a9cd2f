#include "app/records/snapshot_records.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/records/host_wire_coding.h"
#include "app/records/records_testing.h"

namespace fernwick::app::records {
namespace {

using coding::Failure;
using testing::Crafted;
using testing::Edited;

using Path = std::vector<std::string_view>;

base::Result<SnapshotRecords> Read(const json::Value& doc) {
  return HostWireCoding::Decode<SnapshotRecords>(coding::WriteDocument(doc));
}

SnapshotRecords SnapshotRecordsMustRead(const json::Value& doc) {
  auto r = Read(doc);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : SnapshotRecords{};
}

TEST(SnapshotRecords, TheCraftedSnapshotReadsAndWritesBackEqual) {
  SnapshotRecords s = SnapshotRecordsMustRead(Crafted());
  EXPECT_EQ(s.host.os, "linux");
  EXPECT_EQ(s.host.can, (std::map<std::string, bool>{{"later.type", true}, {"page.revoke", true}, {"prefs.set", false}}));
  ASSERT_EQ(s.documents.size(), 2u);
  EXPECT_EQ(s.documents[0].openedAt, base::FromUnixSeconds(1740821405) + std::chrono::nanoseconds(123456789));
  EXPECT_EQ(s.documents[1].versionsKept, -1);
  ASSERT_EQ(s.folders.size(), 3u);
  EXPECT_EQ(s.folders[0].sync.download, (model::FirstDownload{3, 10, 1024, 4096}));
  EXPECT_EQ(s.folders[1].origin.team, "Design");
  EXPECT_EQ(s.folders[1].sync.lastFinishedAt, base::FromUnixSeconds(1740821405));
  EXPECT_EQ(s.folders[1].storageBytes, 5000000000);
  EXPECT_EQ(s.folders[2].why.stopTrusting, (WireReason{"later-code", "t"}));
  EXPECT_EQ(s.sync.keyStore, "file");
  ASSERT_TRUE(s.preferences.aiEditTools.has_value());
  ASSERT_EQ(s.preferences.aiEditTools->size(), 4u);
  EXPECT_EQ((*s.preferences.aiEditTools)[2].modelEfforts,
            (std::map<std::string, std::vector<std::string>>{{"m1", {"low"}}, {"m2", {}}}));
  ASSERT_TRUE(s.move.has_value());
  EXPECT_EQ(s.move->folders[1].skip, "folder-in-use");
  EXPECT_EQ(s.fileTypes->defaultApp, "unknown");
  EXPECT_EQ(s.offline->bytes, 5000000000);

  // Written and read again, everything is kept exactly, the documents'
  // instants finer than a millisecond among it.
  auto again = HostWireCoding::Decode<SnapshotRecords>(HostWireCoding::Encode(s));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, s);
  EXPECT_NE(s.documents[0].openedAt, base::FromUnixSeconds(1740821405) + std::chrono::milliseconds(123));
}

struct FailCase {
  std::string_view name;
  Path path;
  std::optional<std::string_view> value;  // nothing: the member is removed
  Failure kind;
  std::string_view at;
  std::string_view description = {};
};

TEST(SnapshotRecords, OneBadMemberFailsTheWholeDocument) {
  const FailCase cases[] = {
      {"host missing", {"host"}, std::nullopt, Failure::kKeyNotFound, "host"},
      {"host null", {"host"}, "null", Failure::kValueNotFound, "host"},
      {"documents null", {"documents"}, "null", Failure::kValueNotFound, "documents"},
      {"folders missing", {"folders"}, std::nullopt, Failure::kKeyNotFound, "folders"},
      {"sync missing", {"sync"}, std::nullopt, Failure::kKeyNotFound, "sync"},
      {"preferences as a list", {"preferences"}, "[]", Failure::kTypeMismatch, "preferences"},
      {"port as text", {"host", "port"}, "\"4711\"", Failure::kTypeMismatch, "host.port"},
      {"can member 1", {"host", "can", "prefs.set"}, "1", Failure::kTypeMismatch, "host.can.prefs.set"},
      {"can member null", {"host", "can", "x"}, "null", Failure::kValueNotFound, "host.can.x"},
      {"can missing", {"host", "can"}, std::nullopt, Failure::kKeyNotFound, "host.can"},
      {"appsAvailable as text", {"host", "appsAvailable"}, "\"yes\"", Failure::kTypeMismatch, "host.appsAvailable"},
      {"document without place", {"documents", "[1]", "place"}, std::nullopt, Failure::kKeyNotFound,
       "documents[1].place"},
      {"openedAt empty", {"documents", "[0]", "openedAt"}, "\"\"", Failure::kDataCorrupted, "documents[0].openedAt",
       "not an RFC 3339 date"},
      {"openedAt a day", {"documents", "[0]", "openedAt"}, "\"2025-03-01\"", Failure::kDataCorrupted,
       "documents[0].openedAt", "not an RFC 3339 date"},
      {"openedAt a number", {"documents", "[0]", "openedAt"}, "1740821405", Failure::kTypeMismatch,
       "documents[0].openedAt"},
      {"folderID a number", {"documents", "[0]", "folderID"}, "5", Failure::kTypeMismatch, "documents[0].folderID"},
      {"openNow quoted", {"documents", "[0]", "openNow"}, "\"true\"", Failure::kTypeMismatch, "documents[0].openNow"},
      {"versionsKept 2.5", {"documents", "[0]", "versionsKept"}, "2.5", Failure::kDataCorrupted,
       "documents[0].versionsKept"},
      {"versionsKept 1.5", {"documents", "[0]", "versionsKept"}, "1.5", Failure::kDataCorrupted,
       "documents[0].versionsKept"},
      {"versionsKept 2^63", {"documents", "[0]", "versionsKept"}, "9223372036854775808", Failure::kDataCorrupted,
       "documents[0].versionsKept"},
      {"versionsKept \"7\"", {"documents", "[0]", "versionsKept"}, "\"7\"", Failure::kTypeMismatch,
       "documents[0].versionsKept"},
      {"versionsKept true", {"documents", "[0]", "versionsKept"}, "true", Failure::kTypeMismatch,
       "documents[0].versionsKept"},
      {"second folder's can without openWorkspace", {"folders", "[1]", "can", "openWorkspace"}, std::nullopt,
       Failure::kKeyNotFound, "folders[1].can.openWorkspace"},
      {"folder without why", {"folders", "[0]", "why"}, std::nullopt, Failure::kKeyNotFound, "folders[0].why"},
      {"parentID a number", {"folders", "[2]", "parentID"}, "5", Failure::kTypeMismatch, "folders[2].parentID"},
      {"shared as text", {"folders", "[0]", "shared"}, "\"Corvanta\"", Failure::kTypeMismatch, "folders[0].shared"},
      {"shared without on", {"folders", "[1]", "shared"}, R"({"service":"Corvanta"})", Failure::kKeyNotFound,
       "folders[1].shared.on"},
      {"reason without text", {"folders", "[2]", "why", "merge"}, R"({"code":"not-local"})", Failure::kKeyNotFound,
       "folders[2].why.merge.text"},
      {"origin without kind", {"folders", "[2]", "origin"}, "{}", Failure::kKeyNotFound, "folders[2].origin.kind"},
      {"documentCount quoted", {"folders", "[1]", "documentCount"}, "\"12\"", Failure::kTypeMismatch,
       "folders[1].documentCount"},
      {"storageBytes fraction", {"folders", "[1]", "storageBytes"}, "1.5", Failure::kDataCorrupted,
       "folders[1].storageBytes"},
      {"folder sync without files", {"folders", "[0]", "sync", "files"}, std::nullopt, Failure::kKeyNotFound,
       "folders[0].sync.files"},
      {"role a number", {"folders", "[0]", "sync", "role"}, "3", Failure::kTypeMismatch, "folders[0].sync.role"},
      {"download without bytesTotal", {"folders", "[0]", "sync", "download"},
       R"({"done":3,"total":10,"bytesDone":1024})", Failure::kKeyNotFound, "folders[0].sync.download.bytesTotal"},
      {"folder lastFinishedAt yesterday", {"folders", "[1]", "sync", "lastFinishedAt"}, "\"yesterday\"",
       Failure::kDataCorrupted, "folders[1].sync.lastFinishedAt", "not an RFC 3339 date"},
      {"sync without fullName", {"sync", "fullName"}, std::nullopt, Failure::kKeyNotFound, "sync.fullName"},
      {"everOn as text", {"sync", "everOn"}, "\"true\"", Failure::kTypeMismatch, "sync.everOn"},
      {"syncingFiles 2^63", {"sync", "syncingFiles"}, "9223372036854775808", Failure::kDataCorrupted,
       "sync.syncingFiles"},
      {"openAtLoginChosen missing", {"preferences", "openAtLoginChosen"}, std::nullopt, Failure::kKeyNotFound,
       "preferences.openAtLoginChosen"},
      {"policy without limitMB", {"preferences", "offlinePolicy", "limitMB"}, std::nullopt, Failure::kKeyNotFound,
       "preferences.offlinePolicy.limitMB"},
      {"policy flag 0", {"preferences", "offlinePolicy", "images"}, "0", Failure::kTypeMismatch,
       "preferences.offlinePolicy.images"},
      {"tool without id", {"preferences", "aiEditTools", "[1]", "id"}, std::nullopt, Failure::kKeyNotFound,
       "preferences.aiEditTools[1].id"},
      {"tool models as an object", {"preferences", "aiEditTools", "[0]", "models"}, "{}", Failure::kTypeMismatch,
       "preferences.aiEditTools[0].models"},
      {"model efforts element", {"preferences", "aiEditTools", "[2]", "modelEfforts", "m1"}, R"(["low",1])",
       Failure::kTypeMismatch, "preferences.aiEditTools[2].modelEfforts.m1[1]"},
      {"pageApps as text", {"preferences", "pageApps"}, "\"on\"", Failure::kTypeMismatch, "preferences.pageApps"},
      {"move folders null", {"move", "folders"}, "null", Failure::kValueNotFound, "move.folders"},
      {"move folders missing", {"move", "folders"}, std::nullopt, Failure::kKeyNotFound, "move.folders"},
      {"move folder port quoted", {"move", "folders", "[0]", "port"}, "\"8080\"", Failure::kTypeMismatch,
       "move.folders[0].port"},
      {"move state null", {"move", "state"}, "null", Failure::kValueNotFound, "move.state"},
      {"file types managed 1", {"fileTypes", "managed"}, "1", Failure::kTypeMismatch, "fileTypes.managed"},
      {"file types default true", {"fileTypes", "default"}, "true", Failure::kTypeMismatch, "fileTypes.default"},
      {"offline without files", {"offline", "files"}, std::nullopt, Failure::kKeyNotFound, "offline.files"},
      {"offline bytes fraction", {"offline", "bytes"}, "1.5", Failure::kDataCorrupted, "offline.bytes"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Read(Edited(Crafted(), c.path, c.value));
    ASSERT_FALSE(r);
    EXPECT_EQ(coding::FailureOf(r.error()), c.kind) << r.error().message();
    EXPECT_NE(r.error().message().find(fmt::format(" at {}: ", c.at)), std::string::npos) << r.error().message();
    if (!c.description.empty()) {
      EXPECT_TRUE(r.error().message().ends_with(c.description)) << r.error().message();
    }
  }
}

TEST(SnapshotRecords, ABodyThatIsNoJSONObjectFails) {
  struct Case {
    std::string_view text;
    Failure kind;
  };
  const Case cases[] = {
      {"", Failure::kDataCorrupted},
      {"<html>", Failure::kDataCorrupted},
      {R"({"host":)", Failure::kDataCorrupted},
      {"null", Failure::kValueNotFound},
      {"[]", Failure::kTypeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = HostWireCoding::Decode<SnapshotRecords>(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(coding::FailureOf(r.error()), c.kind) << r.error().message();
    EXPECT_NE(r.error().message().find(" at the top level: "), std::string::npos) << r.error().message();
  }
}

TEST(SnapshotRecords, TheFirstFailureInKeyOrderIsNamed) {
  // Host comes before documents; within file types "managed", "htmlOpenWith"
  // and "stopped" are read before "default".
  json::Value two = Edited(Edited(Crafted(), {"documents", "[0]", "id"}, "1"), {"host", "version"}, "2");
  auto r = Read(two);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find(" at host.version: "), std::string::npos) << r.error().message();

  json::Value types = Edited(Edited(Crafted(), {"fileTypes", "default"}, "1"), {"fileTypes", "stopped"}, "1");
  r = Read(types);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find(" at fileTypes.stopped: "), std::string::npos) << r.error().message();
}

TEST(SnapshotRecords, OneBadFolderOfAHundredFailsThemAll) {
  json::Value doc = Crafted();
  json::Value folder = testing::At(doc, {"folders", "[2]"});
  json::Array hundred(100, folder);
  hundred[63].object().Erase("can");
  doc.object().Set("folders", json::Value(hundred));
  auto r = Read(doc);
  ASSERT_FALSE(r);
  EXPECT_EQ(coding::FailureOf(r.error()), Failure::kKeyNotFound);
  EXPECT_NE(r.error().message().find(" at folders[63].can: "), std::string::npos) << r.error().message();

  hundred[63] = folder;
  doc.object().Set("folders", json::Value(hundred));
  EXPECT_EQ(SnapshotRecordsMustRead(doc).folders.size(), 100u);
}

TEST(SnapshotRecords, OptionalMembersMissingOrNullAreAbsent) {
  json::Value doc = Crafted();
  for (std::string_view key : {"move", "fileTypes", "offline"}) {
    SCOPED_TRACE(key);
    SnapshotRecords missing = SnapshotRecordsMustRead(Edited(doc, {key}, std::nullopt));
    SnapshotRecords null = SnapshotRecordsMustRead(Edited(doc, {key}, "null"));
    EXPECT_EQ(missing, null);
    EXPECT_NE(missing, SnapshotRecordsMustRead(doc));
  }
  // The policy is optional in the preferences, though a present one must be whole.
  using Text = std::optional<std::string_view>;
  for (Text policy : {Text(), Text("null")}) {
    SnapshotRecords s = SnapshotRecordsMustRead(Edited(doc, {"preferences", "offlinePolicy"}, policy));
    EXPECT_EQ(s.preferences.offlinePolicy, std::nullopt);
    EXPECT_EQ(HostWireCoding::Encode(s.preferences).find("offlinePolicy"), std::string::npos);
  }
  SnapshotRecords none = SnapshotRecordsMustRead(Edited(Edited(Edited(doc, {"move"}, "null"), {"fileTypes"}, std::nullopt),
                                         {"offline"}, std::nullopt));
  EXPECT_FALSE(none.move || none.fileTypes || none.offline);
  std::string text = HostWireCoding::Encode(none);
  EXPECT_NE(text.find(R"("move":null)"), std::string::npos) << text;
  EXPECT_EQ(text.find("fileTypes"), std::string::npos) << text;
  EXPECT_EQ(text.find("offline\""), std::string::npos) << text;
}

}  // namespace
}  // namespace fernwick::app::records
