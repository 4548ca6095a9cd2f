// The bytes the crash driver writes: the n-th page and the n-th version,
// each distinct and a few tens to a few hundred KiB long, so that a kill
// lands inside a write as well as between writes.
#pragma once

#include <string>

#include <fmt/format.h>

namespace fernwick::served::crash {

inline std::string Content(char kind, long n) {
  const size_t size = static_cast<size_t>(20 + (n * 37) % 180) * 1024;
  std::string out = fmt::format("<!doctype html><p>{} {}</p>\n", kind, n);
  while (out.size() < size) out += fmt::format("<div>{} {} row {}</div>\n", kind, n, out.size());
  return out + "</html>\n";
}

inline constexpr const char* kTarget = "notes/todo.html";
inline constexpr const char* kSite = "notes/todo";

}  // namespace fernwick::served::crash
