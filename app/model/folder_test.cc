#include "app/model/folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/round_trip_testing.h"

namespace fernwick::app::model {
namespace {

using coding::Failure;
using checks::ExpectReadFails;
using checks::ExpectRoundTrip;
using checks::KeysOf;
using checks::MustRead;

// A folder as the constructor makes it: every field but download,
// setUpFailed and shared.
Folder Constructed() {
  Folder out;
  out.id = "f1";
  out.name = "Site";
  out.path = "~/Site";
  out.origin = FolderOrigin::team("Design");
  out.parentID = "f0";
  out.served = true;
  out.synced = true;
  out.address = "site.localhost:4100";
  out.documentCount = 12;
  out.status = "~/Site";
  out.onThisMac = true;
  out.missingOnDisk = false;
  out.versionsSize = "1.2 MB";
  out.lastSync = "Today at 09:15";
  out.historySummary = "";
  out.becameViewer = false;
  out.fullPath = "/home/ann/Site";
  out.url = "http://site.localhost:4100/";
  out.state = "ok";
  out.can = FolderCan{.serve = false,
                      .stopServing = true,
                      .sync = false,
                      .stopSyncing = true,
                      .stopTrusting = true,
                      .merge = true,
                      .openWorkspace = true};
  out.why = FolderWhy{.serve = HostReason{.code = "already", .text = "Already served."},
                      .sync = std::nullopt,
                      .stopTrusting = std::nullopt,
                      .merge = HostReason{.code = "", .text = ""}};
  out.storageBytes = 1200000;
  out.syncState = "up-to-date";
  return out;
}

Folder Full() {
  Folder f = Constructed();
  f.download = FirstDownload{.done = 3, .total = 10, .bytesDone = 1024, .bytesTotal = 4096};
  f.setUpFailed = "disk full";
  f.shared = FolderShared{.service = "Dropbox", .on = true};
  return f;
}

TEST(Folder, RoundTrips) {
  Folder full = Full();
  ExpectRoundTrip(full);
  EXPECT_EQ(KeysOf(coding::Encode(full)).size(), 26u);

  Folder bare = Constructed();
  bare.parentID.reset();
  bare.can.reset();
  bare.why = FolderWhy{};
  bare.origin = FolderOrigin::local();
  ExpectRoundTrip(bare, {"parentID", "can", "download", "setUpFailed", "shared"});
  EXPECT_EQ(KeysOf(coding::Encode(bare)).size(), 21u);
  EXPECT_EQ(coding::EncodeDocument(FolderWhy{}), "{}");

  ExpectRoundTrip(FolderWhy{.serve = std::nullopt, .sync = HostReason{"c", "t"}}, {"serve", "stopTrusting", "merge"});
  ExpectRoundTrip(FolderShared{.service = "", .on = false});
  ExpectRoundTrip(FirstDownload{.done = -1, .total = 0, .bytesDone = INT64_MAX, .bytesTotal = INT64_MIN});
  ExpectRoundTrip(FolderCan{.serve = true});
}

TEST(Folder, RequiredKeysFail) {
  std::string text = coding::EncodeDocument(Full());
  for (std::string_view key : {"id", "origin", "served", "documentCount", "why", "storageBytes", "syncState", "state"}) {
    SCOPED_TRACE(key);
    json::Value v = coding::Encode(Full());
    v.object().Erase(key);
    ExpectReadFails<Folder>(coding::WriteDocument(v), Failure::kKeyNotFound, key);
    v.object().Set(std::string(key), json::Value());
    ExpectReadFails<Folder>(coding::WriteDocument(v), Failure::kValueNotFound, key);
  }
  json::Value v = coding::Encode(Full());
  v.object().Find("download")->object().Erase("bytesTotal");
  ExpectReadFails<Folder>(coding::WriteDocument(v), Failure::kKeyNotFound, "download.bytesTotal");
  v = coding::Encode(Full());
  v.object().Find("can")->object().Set("merge", json::Value(1));
  ExpectReadFails<Folder>(coding::WriteDocument(v), Failure::kTypeMismatch, "can.merge");
}

TEST(Folder, ConstructorLeavesLateFieldsAbsent) {
  Folder f = Constructed();
  EXPECT_FALSE(f.download.has_value());
  EXPECT_FALSE(f.setUpFailed.has_value());
  EXPECT_FALSE(f.shared.has_value());
  Folder d = f;
  d.download = FirstDownload{};
  Folder s = f;
  s.setUpFailed = "";
  Folder h = f;
  h.shared = FolderShared{};
  EXPECT_NE(f, d);
  EXPECT_NE(f, s);
  EXPECT_NE(f, h);
  EXPECT_EQ(f, Constructed());
}

TEST(FolderOrigin, JSONForm) {
  struct Case {
    FolderOrigin origin;
    std::string_view text;
  };
  const Case cases[] = {
      {FolderOrigin::local(), R"({"local":{}})"},
      {FolderOrigin::account("ann"), R"({"account":{"username":"ann"}})"},
      {FolderOrigin::team("Design Team"), R"({"team":{"name":"Design Team"}})"},
      {FolderOrigin::account(""), R"({"account":{"username":""}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(coding::EncodeDocument(c.origin), c.text);
    EXPECT_EQ(MustRead<FolderOrigin>(c.text), c.origin);
    ExpectRoundTrip(c.origin);
  }
  EXPECT_EQ(MustRead<FolderOrigin>(R"({"account":{"username":"ann","name":"x"},"kind":"local"})"),
            FolderOrigin::account("ann"));
}

TEST(FolderOrigin, ReadFailures) {
  const std::string_view kCount = "Invalid number of keys found, expected one.";
  struct Case {
    std::string_view text;
    Failure kind;
    std::string_view path;
    std::string_view description;
  };
  const Case cases[] = {
      {R"({"local":{},"team":{"name":"t"}})", Failure::kTypeMismatch, "", kCount},
      {R"({"remote":{}})", Failure::kTypeMismatch, "", kCount},
      {R"({})", Failure::kTypeMismatch, "", kCount},
      {R"({"Local":{}})", Failure::kTypeMismatch, "", kCount},
      {R"({"account":{}})", Failure::kKeyNotFound, "account.username", ""},
      {R"({"team":{"username":"x"}})", Failure::kKeyNotFound, "team.name", ""},
      {R"({"team":{"name":null}})", Failure::kValueNotFound, "team.name", ""},
      {R"({"local":true})", Failure::kTypeMismatch, "local", ""},
      {R"({"local":null})", Failure::kValueNotFound, "local", ""},
      {R"("local")", Failure::kTypeMismatch, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectReadFails<FolderOrigin>(c.text, c.kind, c.path, c.description);
  }
}

TEST(Folder, DerivedValues) {
  struct Case {
    bool onThisMac;
    std::string syncState;
    bool cannotSetUp;
  };
  const Case cases[] = {
      {true, "paused", false},  {true, "off", false},        {true, "up-to-date", false},
      {false, "paused", true},  {false, "off", false},       {false, "syncing", false},
      {false, "up-to-date", false}, {false, "conflicts", false}, {false, "Paused", false},
      {false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.syncState + (c.onThisMac ? " here" : " elsewhere"));
    Folder f = Constructed();
    f.onThisMac = c.onThisMac;
    f.syncState = c.syncState;
    EXPECT_EQ(f.cannotSetUp(), c.cannotSetUp);
    EXPECT_EQ(f.trusted(), c.onThisMac);
  }

  struct OriginCase {
    FolderOrigin origin;
    bool fromAccount;
  };
  const OriginCase origins[] = {
      {FolderOrigin::local(), false},
      {FolderOrigin::account(""), true},
      {FolderOrigin::account("ann"), true},
      {FolderOrigin::team(""), true},
  };
  for (const OriginCase& c : origins) {
    Folder f = Constructed();
    f.origin = c.origin;
    EXPECT_EQ(f.fromAccount(), c.fromAccount);
    EXPECT_EQ(c.origin.canSync(), c.fromAccount);
  }
  EXPECT_NE(FolderOrigin::account("x"), FolderOrigin::team("x"));
}

TEST(FirstDownload, Fraction) {
  struct Case {
    int64_t done, total;
    double fraction;
  };
  const Case cases[] = {
      {3, 4, 0.75}, {0, 0, 0}, {3, 0, 0}, {3, -1, 0}, {5, 4, 1.25}, {0, 4, 0}, {4, 4, 1}, {1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.done) + "/" + ::testing::PrintToString(c.total));
    EXPECT_DOUBLE_EQ((FirstDownload{.done = c.done, .total = c.total}.fraction()), c.fraction);
  }
}

TEST(FolderSyncState, Words) {
  EXPECT_EQ(FolderSyncState::off, "off");
  EXPECT_EQ(FolderSyncState::upToDate, "up-to-date");
  EXPECT_EQ(FolderSyncState::syncing, "syncing");
  EXPECT_EQ(FolderSyncState::conflicts, "conflicts");
  EXPECT_EQ(FolderSyncState::paused, "paused");
}

TEST(TrustCandidate, Equality) {
  TrustCandidate a{.name = "Docs", .path = "~/Docs", .documents = 3};
  TrustCandidate b = a;
  EXPECT_EQ(a, b);
  b.documents = 4;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace fernwick::app::model
