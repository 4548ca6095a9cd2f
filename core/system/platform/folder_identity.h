// Folder identity: one short text that follows a folder across renames and
// moves on its volume and changes when the folder is replaced.
//
//   "v2:" + volume UUID (32 upper-case hex digits, no dashes) + ":" + inode
//   device + ":" + inode (both decimal) when the volume has no UUID (tmpfs,
//     overlay, ...); also the form of identities stored before "v2:"
//   ""   when the path cannot be examined
//
// A stored device-and-inode identity still matches a folder with the same
// inode on the same device, or on another device when the folder's volume
// UUID is that of the home folder's volume (a volume whose device number
// changed between boots).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fernwick::platform {

// What identity is made of, as read from a path.
struct DirState {
  uint64_t dev = 0;
  uint64_t ino = 0;
  std::string uuid;  // volume UUID text, "" when the volume has none
  bool ok = false;   // false when the path could not be examined
};

// The state of path: opened as a folder when it is one, else by path
// (following symbolic links). ok is false when it cannot be examined.
DirState StatDir(const std::string& path);
// The identity text of a state ("" when !ok).
std::string IdentityText(const DirState& state);
// Whether the stored identity matches the current state (see above); home is
// the state of the home folder (an empty state when it is unreadable).
bool MatchPin(std::string_view stored, const DirState& current, const DirState& home);

// The identity text of path (works for files too); "" when it cannot be examined.
std::string DirIdentity(const std::string& path);

struct IdentityMatch {
  std::string current;  // the folder's identity now ("" when unreadable)
  bool match = false;
};
// The folder's current identity and whether stored matches it; home is the
// user's home folder.
IdentityMatch MatchDirIdentity(const std::string& path, std::string_view stored, const std::string& home);

}  // namespace fernwick::platform
