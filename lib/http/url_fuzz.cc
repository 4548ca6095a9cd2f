// Fuzzes URL parsing and escaping: no input may crash them, and escaping
// must round-trip. (A URL written back need not parse again: as in Go, an
// IPv6 zone with non-ASCII bytes is written escaped and then refused.)
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto u = http::Parse(in)) {
    (void)u->Hostname();
    (void)u->Port();
    (void)u->Query();
    (void)u->RequestURI();
    (void)u->String();
  }
  (void)http::ParseRequestURI(in);
  (void)http::ParseQuery(in);
  (void)http::SplitHostPort(in);
  if (*http::PathUnescape(http::PathEscape(in)) != in) std::abort();
  if (*http::QueryUnescape(http::QueryEscape(in)) != in) std::abort();
  return 0;
}
