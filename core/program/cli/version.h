// This build's version and the keys its update feed must be signed with:
// what the update commands report, what the running core announces to the
// desktop app and records with its update health marks, and what the
// self-updater trusts. Both are fixed when the program is linked
// (build_info.cc, made from build_info.cc.in with the FW_FEED_KEY build
// option); a program may link its own definitions in place of them.
#pragma once

#include <map>
#include <string>

namespace fernwick::client {

extern const char* const kVersion;

// Key id -> raw 32-byte Ed25519 public key; empty in a build made without
// a feed key, which then never updates itself.
const std::map<std::string, std::string>& FeedKeys();

}  // namespace fernwick::client
