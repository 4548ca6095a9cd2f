// The sync key: "cvsk_" followed by exactly 64 lower-case hexadecimal digits
// (69 characters), kept under the secret name "sync-key" and handed to the
// live-room service with the hosted service's address. The service looks the
// key's account up (POST /sync/v1/discover {}):
//   {"ok":true,"actor":{"id","username","fullName"},
//    "accounts":[{"id","kind","username","displayName","role","webUrl","sync":{"enabled","reason"}}]}
//   {"ok":false,"code":"key-refused"|"server-update-required"|"offline"|...,"status":N}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::synckey {

inline constexpr std::string_view kPrefix = "cvsk_";
inline constexpr std::string_view kSecretName = "sync-key";
// The hosted service's base address, sent with every sync key line.
inline constexpr std::string_view kServerURL = "https://corvanta.com";

// Whether key, exactly as given, has the sync key's shape.
bool HasKeyShape(std::string_view key);
// The key store's profile of a configuration folder: "default" for the
// standard one (standard: the user's folder joined with "fernwick", links
// resolved; "" when there is none), else "c" and the first 12 hexadecimal
// digits of the SHA-256 of the path.
std::string Profile(const std::string& config_dir, const std::string& standard);
// The standard configuration folder, links resolved; "" when the user's
// configuration folder is unknown.
std::string StandardConfigDir();
// The wanted username of a connect: white space trimmed, one leading "@"
// dropped.
std::string WantedUsername(std::string_view username);
// Whether two usernames are the same under case folding.
bool SameUsername(std::string_view a, std::string_view b);

struct DiscoveredAccount {
  int64_t id = 0;
  std::string kind, username, display_name, role;
  std::optional<std::string> web_url;
  bool sync_enabled = false;
  std::optional<std::string> sync_reason;
};

struct Discovery {
  bool ok = false;
  std::string code;
  int64_t status = 0;
  int64_t actor_id = 0;
  std::string actor_username, actor_full_name;
  std::vector<DiscoveredAccount> accounts;
};

// The discovery answer; members it does not know are passed over.
base::Result<Discovery> DecodeDiscovery(const json::Value& v);
base::Result<Discovery> DecodeDiscoveryText(std::string_view body);

}  // namespace fernwick::synckey
