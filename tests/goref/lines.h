// The line format of the differential test, shared by goref_ours and the
// test: tab-separated fields, in each a backslash written "\\" and a byte
// below 0x20 or 0x7F as "\xNN" (lower-case hex); other bytes as they are.
// reference.go writes the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace goref {

inline std::string Field(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

inline std::string Line(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) out += '\t';
    out += Field(fields[i]);
  }
  return out;
}

// The fields of a line, each with its escapes undone.
inline std::vector<std::string> SplitLine(std::string_view line) {
  auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
      fields.back() += '\\';
      i++;
    } else if (c == '\\' && i + 3 < line.size() && line[i + 1] == 'x') {
      fields.back() += static_cast<char>(hex(line[i + 2]) << 4 | hex(line[i + 3]));
      i += 3;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace goref
