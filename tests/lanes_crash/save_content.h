// The pages the save crash driver writes: page n is 1 MiB and distinct, so
// that a kill lands inside a write as well as between writes.
#pragma once

#include <string>

#include <fmt/format.h>

namespace fernwick::commits::crash {

inline constexpr size_t kPageBytes = size_t{1} << 20;
inline constexpr const char* kName = "notes/todo.html";
inline constexpr const char* kVersions = ".corvanta/versions/notes/todo";

inline std::string Page(long n) {
  std::string out = fmt::format("<!doctype html><html><body><h1>save {}</h1>\n", n);
  while (out.size() < kPageBytes - 64) out += fmt::format("<p>save {} row {}</p>\n", n, out.size());
  return out + "</body></html>\n";
}

}  // namespace fernwick::commits::crash
