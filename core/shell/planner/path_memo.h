// What one pass over the facts learns of paths on disk: each path's file
// identity is looked up once, so relating every folder to every served
// folder is not a walk of the disk per pair.
#pragma once

#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>
#include <utility>

namespace fernwick::appcore {

// Whether path reads the same once cleaned: absolute, no "//", "." or ".."
// element and no trailing "/" (the root aside).
bool LooksClean(std::string_view path);

class PathMemo {
 public:
  // Whether path is base or lies below it: by cleaned text first; when the
  // texts are unrelated and base exists, by file identity (links, letter
  // case), walking from path up to the root.
  bool SameOrBelow(std::string_view path, std::string_view base);

 private:
  struct Identity {
    bool exists = false;
    unsigned long long dev = 0, ino = 0;
  };
  const Identity& Of(std::string_view path);

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Identity, Hash, std::equal_to<>> seen_;
};

}  // namespace fernwick::appcore
