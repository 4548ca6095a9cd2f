#include "core/program/cli/terminal_text.h"

#include <unistd.h>

#include "lib/base/utf8.h"

namespace fernwick::client {

namespace {

bool Acted(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string ForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const base::DecodedRune r = base::DecodeRune(text);
    if (!Acted(r.rune)) {
      if (r.rune == base::kRuneError && r.size == 1) {
        base::AppendRune(out, base::kRuneError);
      } else {
        out.append(text.substr(0, r.size));
      }
    }
    text.remove_prefix(r.size);
  }
  return out;
}

bool OnTerminal(std::FILE* f) { return ::isatty(::fileno(f)) == 1; }

}  // namespace fernwick::client
