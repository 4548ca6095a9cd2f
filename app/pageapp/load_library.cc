#include "app/pageapp/load_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include "app/pageapp/find_library.h"
#include "lib/base/memory_file.h"

namespace fernwick::pageapp {

Loaded LoadChecked(const std::string& bytes) {
  Loaded out;
  auto file = base::MemoryFile::Make("fernwick-apphost", bytes);
  if (!file) {
    out.code = kNotLoaded;
    out.why = file.error().message();
    return out;
  }
  const std::string path = fmt::format("/proc/self/fd/{}", file->fd());
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    out.code = kNotLoaded;
    const char* err = ::dlerror();
    out.why = err != nullptr ? err : "the library does not load";
    return out;
  }
  // The loader keeps its own mapping: the memory file may close.
  out.main = reinterpret_cast<PageAppMainFn>(::dlsym(handle, "PageAppMain"));
  if (out.main == nullptr) {
    out.code = kNoEntry;
    out.why = "the library has no PageAppMain";
  }
  return out;
}

}  // namespace fernwick::pageapp
