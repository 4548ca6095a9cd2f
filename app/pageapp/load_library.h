// Loading the library the launcher checked: its verified bytes go into a
// sealed memory file, which the dynamic loader opens by its /proc/self/fd
// name, so what runs is exactly what was verified, whatever happens to the
// file on disk meanwhile.
#pragma once

#include <string>

namespace fernwick::pageapp {

using PageAppMainFn = int (*)(int loader, const char* app_json);

struct Loaded {
  int code = 0;  // 0, kNotLoaded or kNoEntry
  PageAppMainFn main = nullptr;
  std::string why;  // the loader's message on failure
};

Loaded LoadChecked(const std::string& bytes);

}  // namespace fernwick::pageapp
