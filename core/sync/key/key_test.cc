#include "core/sync/key/key.h"

#include <string>

#include <gtest/gtest.h>

namespace fernwick::synckey {
namespace {

TEST(SyncKey, Shape) {
  const std::string hex(64, 'a');
  struct {
    std::string key;
    bool ok;
  } cases[] = {
      {"cvsk_" + hex, true},
      {"cvsk_0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
      {"cvsk_" + hex + "\n", false},
      {"cvsk_" + hex + " ", false},
      {" cvsk_" + hex, false},
      {"cvsk_" + std::string(63, 'a') + "A", false},
      {"cvsk_" + std::string(63, 'a'), false},
      {"cvsx_" + hex, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasKeyShape(c.key), c.ok) << c.key;
}

TEST(SyncKey, ProfilesAndUsernames) {
  EXPECT_EQ(Profile("/home/u/.config/fernwick", "/home/u/.config/fernwick"), "default");
  // SHA-256 of "/tmp/x" begins 2e56aa36f538.
  EXPECT_EQ(Profile("/tmp/x", "/home/u/.config/fernwick"), "c2e56aa36f538");
  EXPECT_EQ(Profile("/tmp/x", ""), "c2e56aa36f538");
  EXPECT_EQ(WantedUsername("  @ALICE \n"), "ALICE");
  EXPECT_EQ(WantedUsername("@@bob"), "@bob");
  EXPECT_EQ(WantedUsername(""), "");
  EXPECT_TRUE(SameUsername("ALICE", "alice"));
  EXPECT_FALSE(SameUsername("bob", "alice"));
}

TEST(SyncKey, DiscoveryAnswers) {
  auto d = DecodeDiscoveryText(R"({"ok":true,"status":200,"actor":{"id":42,"username":"alice","fullName":"Alice A"},
    "accounts":[{"id":42,"kind":"user","username":"alice","displayName":"Alice","role":"owner","webUrl":null,
                 "sync":{"enabled":true,"reason":null}},
                {"id":7,"kind":"team","username":"crew","displayName":"","role":"viewer","webUrl":"https://x/crew",
                 "sync":{"enabled":false,"reason":"plan"},"more":1}],"later":true})");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_TRUE(d->ok);
  EXPECT_EQ(d->actor_id, 42);
  EXPECT_EQ(d->actor_username, "alice");
  EXPECT_EQ(d->actor_full_name, "Alice A");
  ASSERT_EQ(d->accounts.size(), 2u);
  EXPECT_EQ(d->accounts[0].web_url, std::nullopt);
  EXPECT_TRUE(d->accounts[0].sync_enabled);
  EXPECT_EQ(d->accounts[1].kind, "team");
  EXPECT_EQ(d->accounts[1].web_url, "https://x/crew");
  EXPECT_EQ(d->accounts[1].sync_reason, "plan");
  EXPECT_FALSE(d->accounts[1].sync_enabled);

  auto refused = DecodeDiscoveryText(R"({"ok":false,"code":"key-refused","status":401})");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->code, "key-refused");
  EXPECT_EQ(refused->status, 401);
  for (std::string_view bad : {"", "[]", R"({"ok":"yes"})", R"({"actor":{"id":"x"}})", R"({"accounts":[1]})"}) {
    EXPECT_FALSE(DecodeDiscoveryText(bad)) << bad;
  }
}

}  // namespace
}  // namespace fernwick::synckey
