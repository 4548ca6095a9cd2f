// The options of a JSON read: its size and depth limits, what it does with
// bytes that are not valid UTF-8, and whether numbers keep their text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace json {

// What the reader does with bytes inside strings that are not valid UTF-8.
enum class InvalidUtf8 : uint8_t {
  kReplace,  // each invalid byte becomes U+FFFD (Go's decoder)
  kRefuse,   // the read fails
  kKeep,     // the bytes are kept as they are
};

struct ReadOptions {
  // Most nested arrays/objects; deeper input fails with kTooLarge.
  size_t max_depth = 1000;
  // Most input bytes; longer input fails with kTooLarge before parsing.
  size_t max_bytes = SIZE_MAX;
  InvalidUtf8 invalid_utf8 = InvalidUtf8::kReplace;
  // Keep each number's text beside its double. When false, numbers that fit
  // a double are held as the double alone (as Go's decoder into any does),
  // so the writers print them in their shortest form; numbers beyond the
  // double range (1e400) keep their text either way.
  bool keep_number_text = true;
};

}  // namespace json
