// The plain reads of tokenizer.h (TextEnd, ReadPlainTag) in line, for a
// reader that runs them for every token of a page (the simple tree
// builder's scan ahead); plain_read.cc gives them out of line. The text
// between tags is mostly short and a tag has a few short names, so a call
// and its return would cost about as much as a read.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "lib/html/tokenizer.h"

namespace html::plain_read {

inline bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
inline bool IsAlpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// How ReadPlainTag takes each byte of a name: part of it, its end (white
// space, "/", ">", and "=" after an attribute name), or a byte the tokenizer
// changes (upper case, NUL).
enum PlainByte : uint8_t { kPart, kEnds, kChanged };
struct PlainBytes {
  PlainByte tag[256] = {};
  PlainByte attr[256] = {};
  PlainByte value[256] = {};  // an unquoted value's bytes: kEnds where it ends
  constexpr PlainBytes() {
    for (unsigned char c : {' ', '\t', '\n', '\f', '\r', '/', '>'}) tag[c] = attr[c] = kEnds;
    attr[static_cast<unsigned char>('=')] = kEnds;
    for (unsigned char c : {' ', '\t', '\n', '\f', '\r', '>'}) value[c] = kEnds;
    for (int c = 'A'; c <= 'Z'; c++) tag[c] = attr[c] = kChanged;
    tag[0] = attr[0] = kChanged;
  }
};
inline constexpr PlainBytes kPlainBytes;

// The first byte c at or after q (< n), or n: up to 64 bytes sixteen at a
// glance first, as the text between tags is mostly short.
inline size_t FindByte(const char* in, size_t q, size_t n, char c) {
  const __m128i want = _mm_set1_epi8(c);
  for (int i = 0; i < 4 && n - q >= 16; i++) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + q));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)));
    if (m != 0) return q + __builtin_ctz(m);
    q += 16;
  }
  const void* at = memchr(in + q, c, n - q);
  return at ? static_cast<size_t>(static_cast<const char*>(at) - in) : n;
}

// As html::TextEnd.
inline size_t TextEnd(std::string_view input, size_t at) {
  const size_t n = input.size();
  size_t q = at + 1;  // the first byte is text whatever it is
  while (q < n) {
    q = FindByte(input.data(), q, n, '<');
    if (q == n || OpensMarkup(input, q)) return q;
    q++;
  }
  return n;
}

// As html::ReadPlainTag: follows the tokenizer's ReadTag byte for byte,
// giving up where it would change a byte of a name, cut the tag off or
// switch state.
[[gnu::always_inline]] inline bool ReadPlainTag(std::string_view input, size_t at, PlainTag* tag) {
  const char* in = input.data();
  const size_t n = input.size();
  if (at + 2 >= n || in[at] != '<') return false;
  const bool end_tag = in[at + 1] == '/';
  size_t p = at + (end_tag ? 2 : 1);
  if (!IsAlpha(in[p])) return false;
  const size_t name_begin = p;
  while (p < n && kPlainBytes.tag[static_cast<unsigned char>(in[p])] == kPart) p++;
  if (p >= n || kPlainBytes.tag[static_cast<unsigned char>(in[p])] == kChanged) return false;
  tag->end_tag = end_tag;
  tag->self_closing = false;
  tag->name = {name_begin, p};
  tag->attr_count = 0;
  if (end_tag) {
    while (p < n && IsWs(in[p])) p++;
    if (p >= n || in[p] != '>') return false;
    tag->span = {at, p + 1};
    return true;
  }
  for (;;) {
    while (p < n && IsWs(in[p])) p++;
    if (p >= n) return false;
    const char c = in[p];
    if (c == '>') {
      p++;
      break;
    }
    if (c == '/') {
      p++;
      if (p >= n) return false;
      if (in[p] == '>') {
        tag->self_closing = true;
        p++;
        break;
      }
      continue;
    }
    if (tag->attr_count == PlainTag::kMaxAttrs) return false;
    // Its first byte belongs to the name even when it is "=".
    const size_t ns = p;
    if (kPlainBytes.attr[static_cast<unsigned char>(in[p++])] == kChanged) return false;
    while (p < n && kPlainBytes.attr[static_cast<unsigned char>(in[p])] == kPart) p++;
    if (p < n && kPlainBytes.attr[static_cast<unsigned char>(in[p])] == kChanged) return false;
    if (tag->attr_count != 0 && tag->Find(input, std::string_view(in + ns, p - ns)) != nullptr) return false;
    PlainTag::Attr& a = tag->attrs[tag->attr_count++];
    a.name = {ns, p};
    a.value = {p, p};
    a.quote = 0;
    a.has_value = false;
    size_t q = p;
    while (q < n && IsWs(in[q])) q++;
    if (q >= n) return false;
    if (in[q] != '=') {
      p = q;
      continue;
    }
    q++;
    while (q < n && IsWs(in[q])) q++;
    if (q >= n) return false;
    a.has_value = true;
    const char v = in[q];
    if (v == '"' || v == '\'') {
      // (Values are mostly short: FindByte looks at a few bytes at once.)
      const size_t e = FindByte(in, q + 1, n, v);
      if (e == n) return false;
      a.quote = v;
      a.value = {q + 1, e};
      p = e + 1;
    } else if (v == '>') {
      a.value = {q, q};
      p = q;
    } else {
      const size_t vs = q;
      while (q < n && kPlainBytes.value[static_cast<unsigned char>(in[q])] != kEnds) q++;
      if (q >= n) return false;
      a.value = {vs, q};
      p = q;
    }
  }
  tag->span = {at, p};
  // (The names of raw-text elements have three bytes or more.)
  return tag->name.size() < 3 || !IsRawTextElement(std::string_view(in + name_begin, tag->name.size()));
}

// Passes over the text token of the data state at *at, if there is one
// (OpensMarkup tells), leaving *at where the token after it begins, and
// reads that token as ReadPlainTag does.
[[gnu::always_inline]] inline bool ReadPlainTagAfterText(std::string_view input, size_t* at, PlainTag* tag) {
  if (!OpensMarkup(input, *at)) *at = plain_read::TextEnd(input, *at);
  return plain_read::ReadPlainTag(input, *at, tag);
}

}  // namespace html::plain_read
