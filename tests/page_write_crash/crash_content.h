// The pages the crash driver writes: the n-th is distinct and a few tens to
// a few hundred KiB long, so that a kill lands inside a write as well as
// between writes.
#pragma once

#include <string>

#include <fmt/format.h>

namespace fernwick::docwrite::crash {

inline std::string Page(long n) {
  const size_t size = static_cast<size_t>(20 + (n * 37) % 180) * 1024;
  std::string out = fmt::format("<!doctype html><p>page {}</p>\n", n);
  while (out.size() < size) out += fmt::format("<div>page {} row {}</div>\n", n, out.size());
  return out + "</html>\n";
}

inline constexpr const char* kPage = "page.html";

}  // namespace fernwick::docwrite::crash
