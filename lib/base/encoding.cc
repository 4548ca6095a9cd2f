#include "lib/base/encoding.h"

#include <cstdint>
#include <vector>

#include "lib/base/random_bytes.h"

namespace base {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Encode64(std::string_view data, const char* alpha, bool pad) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  auto u = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (u(i) << 16) | (u(i + 1) << 8) | u(i + 2);
    out += alpha[v >> 18];
    out += alpha[(v >> 12) & 63];
    out += alpha[(v >> 6) & 63];
    out += alpha[v & 63];
  }
  size_t rest = data.size() - i;
  if (rest == 1) {
    uint32_t v = u(i) << 16;
    out += alpha[v >> 18];
    out += alpha[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    uint32_t v = (u(i) << 16) | (u(i + 1) << 8);
    out += alpha[v >> 18];
    out += alpha[(v >> 12) & 63];
    out += alpha[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

Result<std::string> Decode64(std::string_view text, const char* alpha, bool pad) {
  int8_t value[256];
  for (auto& v : value) v = -1;
  for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(alpha[i])] = static_cast<int8_t>(i);

  // Drop line breaks, remembering where each kept character came from.
  std::string clean;
  std::vector<size_t> pos;
  clean.reserve(text.size());
  pos.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') continue;
    clean += text[i];
    pos.push_back(i);
  }
  auto bad = [&](size_t at) {
    return Fail(fmt::format("illegal base64 data at input byte {}", at < pos.size() ? pos[at] : text.size()),
                kInvalid);
  };
  size_t n = clean.size();
  size_t data_len = n;
  if (pad) {
    if (n % 4 != 0) return bad(n);
    size_t padding = 0;
    while (padding < 2 && data_len > 0 && clean[data_len - 1] == '=') {
      --data_len;
      ++padding;
    }
    size_t rem = data_len % 4;
    if ((padding == 1 && rem != 3) || (padding == 2 && rem != 2)) return bad(data_len);
  }
  if (data_len % 4 == 1) return bad(data_len - 1);

  std::string out;
  out.reserve(data_len / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data_len; ++i) {
    int v = value[static_cast<unsigned char>(clean[i])];
    if (v < 0) return bad(i);
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

std::string HexEncode(std::string_view data) {
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
  return out;
}

Result<std::string> HexDecode(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return Fail(fmt::format("invalid hex byte at offset {}", hi < 0 ? i : i + 1), kInvalid);
    out += static_cast<char>(hi << 4 | lo);
  }
  if (hex.size() % 2) {
    if (HexValue(hex.back()) < 0) return Fail(fmt::format("invalid hex byte at offset {}", hex.size() - 1), kInvalid);
    return Fail("odd length hex string", kInvalid);
  }
  return out;
}

std::string Base64Encode(std::string_view d) { return Encode64(d, kStdAlphabet, true); }
std::string Base64URLEncode(std::string_view d) { return Encode64(d, kURLAlphabet, true); }
std::string Base64RawEncode(std::string_view d) { return Encode64(d, kStdAlphabet, false); }
std::string Base64RawURLEncode(std::string_view d) { return Encode64(d, kURLAlphabet, false); }
Result<std::string> Base64Decode(std::string_view t) { return Decode64(t, kStdAlphabet, true); }
Result<std::string> Base64URLDecode(std::string_view t) { return Decode64(t, kURLAlphabet, true); }
Result<std::string> Base64RawDecode(std::string_view t) { return Decode64(t, kStdAlphabet, false); }
Result<std::string> Base64RawURLDecode(std::string_view t) { return Decode64(t, kURLAlphabet, false); }

std::string RandomHex(size_t nbytes) { return HexEncode(RandomBytes(nbytes)); }
std::string RandomHandle() { return RandomHex(16); }
std::string RandomToken() { return RandomHex(32); }

std::string NewUUIDv4() {
  std::string b = RandomBytes(16);
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string h = HexEncode(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20);
}

bool IsUUID(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
    } else if (HexValue(s[i]) < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace base
