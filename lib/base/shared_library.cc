#include "lib/base/shared_library.h"

#include <dlfcn.h>

#include <mutex>

namespace base {
namespace {

// dlerror's text belongs to the calling thread until its next dl call; the
// lock keeps one opening's text with that opening.
std::mutex dl_mu;

}  // namespace

Result<SharedLibrary> SharedLibrary::Open(const char* soname) {
  std::lock_guard lk(dl_mu);
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return Fail(fmt::format("cannot load {}: {}", soname, why ? why : "unknown error"), kNotExist);
  }
  return SharedLibrary(handle, soname);
}

void* SharedLibrary::Symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace base
