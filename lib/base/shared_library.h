// Shared libraries loaded at run time, for code that only rarely needs a
// heavy library: a program that is not linked with the library does not
// load it at every start. A loaded library stays loaded for the life of the
// process (libraries such as GLib cannot be unloaded safely).
//
// A package keeps its own typed table of the functions it calls and fills
// it with Resolve, one call per function:
//   std::string missing;
//   lib.Resolve("archive_write_new", table.write_new, missing);
#pragma once

#include <string>
#include <utility>

#include "lib/base/error.h"

namespace base {

class SharedLibrary {
 public:
  // Loads soname (a name the dynamic loader finds, such as
  // "libarchive.so.13"); fails with "cannot load <soname>: <why>".
  static Result<SharedLibrary> Open(const char* soname);

  // The address of the named symbol, nullptr when the library has none.
  void* Symbol(const char* name) const;

  // Points fn at the named function; when the library lacks it, fn stays
  // null and the name is appended to missing (", "-separated).
  template <typename F>
  void Resolve(const char* name, F*& fn, std::string& missing) const {
    fn = reinterpret_cast<F*>(Symbol(name));
    if (!fn) missing += (missing.empty() ? "" : ", ") + std::string(name);
  }

  const std::string& soname() const { return soname_; }

 private:
  SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* handle_ = nullptr;
  std::string soname_;
};

}  // namespace base
