// Helpers shared by the served-folder tests: a fixed clock and a listing of
// a folder tree that shows whether anything under it changed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/served/storage/clock.h"

namespace fernwick::served::testing {

// A clock that reads *now and a zone offset_minutes east of UTC.
inline Clock FixedClock(const int64_t* now, int offset_minutes) {
  return Clock{[now] { return *now; }, [offset_minutes](int64_t) { return offset_minutes; }};
}

// Names, kinds, modes, link targets and contents of everything under root,
// walked without following links, in name order, as one text.
inline std::string TreeState(const std::string& root) {
  namespace fs = std::filesystem;
  std::set<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string p = it->path().string();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    std::string line = p.substr(root.size()) + " " + std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      line += " -> " + fs::read_symlink(p, ec).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(p, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      line += " " + ss.str();
    }
    lines.insert(line);
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace fernwick::served::testing
