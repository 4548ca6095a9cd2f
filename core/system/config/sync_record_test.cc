#include "core/system/config/sync_record.h"

#include <gtest/gtest.h>

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"

namespace fernwick::config {
namespace {

TEST(SyncRecord, MissingFileGivesAFreshDeviceIDEachTime) {
  base::ScopedTempDir dir;
  auto a = LoadSync(dir.path());
  auto b = LoadSync(dir.path());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->V, 1);
  EXPECT_TRUE(base::IsUUID(a->DeviceID));
  EXPECT_EQ(a->DeviceID[14], '4');
  EXPECT_NE(a->DeviceID, b->DeviceID);
  EXPECT_FALSE(base::Exists(dir.Sub("sync.json")));

  ASSERT_TRUE(a->Save());
  EXPECT_EQ(*base::ReadFile(dir.Sub("sync.json")), fmt::format(R"({{
  "v": 1,
  "deviceId": "{}",
  "account": null,
  "paused": false,
  "keyRefused": null,
  "accounts": [],
  "syncSessions": [],
  "notified": []
}}
)",
                                                                 a->DeviceID));
  EXPECT_EQ(base::Stat(dir.Sub("sync.json"))->perm(), 0600u);
  EXPECT_EQ(LoadSync(dir.path())->DeviceID, a->DeviceID);
}

constexpr std::string_view kFullSync = R"({
  "v": 1,
  "deviceId": "0b6c3d9e-1111-4222-8333-444455556666",
  "account": {
    "actorId": 12,
    "username": "ann",
    "fullName": "Ann Lee",
    "keySuffix": "wxyz",
    "keyStore": "keychain",
    "connectedAt": "2024-01-02T03:04:05Z",
    "plan": "pro"
  },
  "paused": true,
  "keyRefused": {
    "since": "2024-02-01T00:00:00Z"
  },
  "accounts": [
    {
      "accountId": 12,
      "kind": "user",
      "username": "ann",
      "displayName": "Ann",
      "role": "owner",
      "folderId": "f1",
      "sync": {
        "enabled": false,
        "reason": null,
        "until": 5
      },
      "webUrl": "https://example.test/ann"
    }
  ],
  "syncSessions": [
    {
      "id": "s1",
      "rootId": "r1",
      "accountId": 12,
      "kind": "team",
      "cached": {
        "username": "ann",
        "displayName": "Ann",
        "role": "owner"
      },
      "paused": {
        "reason": "quota",
        "since": "2024-03-01T00:00:00Z"
      },
      "legacyMetaDir": null,
      "enabled": true,
      "offAtDisconnect": 12,
      "cursor": "abc"
    },
    {
      "id": "s2",
      "rootId": "r2",
      "accountId": 0,
      "kind": "",
      "cached": {
        "username": "",
        "displayName": "",
        "role": ""
      },
      "paused": null,
      "legacyMetaDir": "/old/meta",
      "enabled": false
    }
  ],
  "notified": [
    "n1"
  ],
  "future": {
    "b": 1,
    "a": [
      true
    ]
  }
}
)";

TEST(SyncRecord, RoundTripKeepsUnknownFields) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(base::WriteFile(dir.Sub("sync.json"), kFullSync));
  auto s = LoadSync(dir.path());
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_TRUE(s->Account);
  EXPECT_EQ(s->Account->ActorID, 12);
  ASSERT_EQ(s->SyncSessions.size(), 2u);
  EXPECT_EQ(s->SyncSessions[0].Paused->Reason, "quota");
  EXPECT_EQ(s->SyncSessions[1].LegacyMetaDir, std::optional<std::string>("/old/meta"));
  EXPECT_EQ(s->Accounts[0].WebURL, std::optional<std::string>("https://example.test/ann"));
  ASSERT_TRUE(s->Save());
  EXPECT_EQ(*base::ReadFile(dir.Sub("sync.json")), kFullSync);
}

TEST(SyncRecord, OtherSchemasAndBadFilesAreRefused) {
  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {R"({"v": 2, "deviceId": "x"})", "sync.json was written by a newer Fernwick (v 2)"},
      {R"({"deviceId": "x"})", "sync.json was written by a newer Fernwick (v 0)"},
      {R"({"v": 2, "paused": "yes"})", "sync.json was written by a newer Fernwick (v 2)"},
  };
  for (const auto& c : cases) {
    base::ScopedTempDir dir;
    ASSERT_TRUE(base::WriteFile(dir.Sub("sync.json"), c.text));
    auto s = LoadSync(dir.path());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), c.want);
    EXPECT_TRUE(s.error().Is(kSyncNewer));
    EXPECT_EQ(*base::ReadFile(dir.Sub("sync.json")), c.text);  // left untouched
  }
  for (std::string_view bad : {"[]", R"({"v": "1"})", R"({"v": 1, "paused": "yes"})", "{"}) {
    base::ScopedTempDir dir;
    ASSERT_TRUE(base::WriteFile(dir.Sub("sync.json"), bad));
    auto s = LoadSync(dir.path());
    ASSERT_FALSE(s) << bad;
    EXPECT_TRUE(s.error().message().starts_with("sync.json: ")) << s.error().message();
    EXPECT_FALSE(s.error().Is(kSyncNewer));
  }
}

TEST(SyncRecord, SaveKeepsTheNewest500Notices) {
  base::ScopedTempDir dir;
  auto s = LoadSync(dir.path());
  ASSERT_TRUE(s);
  for (int i = 0; i < 501; i++) s->Notified.push_back(fmt::format("n{}", i));
  ASSERT_TRUE(s->Save());
  ASSERT_EQ(s->Notified.size(), 500u);
  EXPECT_EQ(s->Notified.front(), "n1");
  EXPECT_EQ(LoadSync(dir.path())->Notified, s->Notified);

  Sync unloaded;
  EXPECT_EQ(unloaded.Save().error().message(), "sync.json: Save on a record that was not loaded");
}

}  // namespace
}  // namespace fernwick::config
