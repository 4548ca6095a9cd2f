#include "lib/base/encoding.h"

#include <immintrin.h>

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

size_t Encoded64Size(size_t n, bool pad) {
  const size_t whole = n / 3, rest = n % 3;
  return whole * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1);
}

// Each block: two 12-byte halves, one per 128-bit lane, each read with a
// 16-byte load (so 4 bytes past the block must be readable); every 3 bytes
// a, b, c become the 32-bit word b a c b, from which shifts by multiply pick
// the four 6-bit values into its four bytes; those are then moved into the
// alphabet by adding the offset of their range.
__attribute__((target("avx2"))) size_t EncodeAvx2(const unsigned char* data, size_t n, bool url, char* w) {
  const __m256i shuffle = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                           1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i mask_hi = _mm256_set1_epi32(0x0fc0fc00);
  const __m256i mul_hi = _mm256_set1_epi32(0x04000040);
  const __m256i mask_lo = _mm256_set1_epi32(0x003f03f0);
  const __m256i mul_lo = _mm256_set1_epi32(0x01000010);
  // Offsets by range: [0] 26..51 -> 'a'.., [1..10] 52..61 -> '0'.., [11] 62,
  // [12] 63, [13] 0..25 -> 'A'...
  const int8_t c62 = url ? '-' - 62 : '+' - 62, c63 = url ? '_' - 63 : '/' - 63;
  const __m256i offsets = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, c62, c63, 65, 0, 0,  //
                                           71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, c62, c63, 65, 0, 0);
  const __m256i k51 = _mm256_set1_epi8(51), k26 = _mm256_set1_epi8(26), k13 = _mm256_set1_epi8(13);
  size_t i = 0;
  for (; i + 28 <= n; i += 24, w += 32) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 12));
    __m256i in = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), shuffle);
    __m256i t0 = _mm256_mulhi_epu16(_mm256_and_si256(in, mask_hi), mul_hi);
    __m256i t1 = _mm256_mullo_epi16(_mm256_and_si256(in, mask_lo), mul_lo);
    __m256i idx = _mm256_or_si256(t0, t1);
    __m256i range = _mm256_subs_epu8(idx, k51);
    range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(k26, idx), k13));
    __m256i out = _mm256_add_epi8(idx, _mm256_shuffle_epi8(offsets, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), out);
  }
  return i;
}

// Writes the encoding of data at w, which holds Encoded64Size bytes.
void Encode64To(std::string_view data, const char* alpha, bool pad, char* w) {
  const size_t rest = data.size() % 3;
  auto u = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
  static const bool kAvx2 = __builtin_cpu_supports("avx2");
  size_t i = 0;
  if (kAvx2 && (alpha == kStdAlphabet || alpha == kURLAlphabet)) {
    i = EncodeAvx2(reinterpret_cast<const unsigned char*>(data.data()), data.size(), alpha == kURLAlphabet, w);
    w += i / 3 * 4;
  }
  for (; i + 3 <= data.size(); i += 3, w += 4) {
    uint32_t v = (u(i) << 16) | (u(i + 1) << 8) | u(i + 2);
    w[0] = alpha[v >> 18];
    w[1] = alpha[(v >> 12) & 63];
    w[2] = alpha[(v >> 6) & 63];
    w[3] = alpha[v & 63];
  }
  if (rest == 1) {
    uint32_t v = u(i) << 16;
    w[0] = alpha[v >> 18];
    w[1] = alpha[(v >> 12) & 63];
    if (pad) w[2] = w[3] = '=';
  } else if (rest == 2) {
    uint32_t v = (u(i) << 16) | (u(i + 1) << 8);
    w[0] = alpha[v >> 18];
    w[1] = alpha[(v >> 12) & 63];
    w[2] = alpha[(v >> 6) & 63];
    if (pad) w[3] = '=';
  }
}

std::string Encode64(std::string_view data, const char* alpha, bool pad) {
  std::string out(Encoded64Size(data.size(), pad), '\0');
  Encode64To(data, alpha, pad, out.data());
  return out;
}

Result<std::string> Decode64(std::string_view text, const char* alpha, bool pad) {
  int8_t value[256];
  for (auto& v : value) v = -1;
  for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(alpha[i])] = static_cast<int8_t>(i);

  // Drop line breaks, remembering where each kept character came from
  // (text as it is when it has none).
  const bool breaks = text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos;
  std::string kept;
  std::vector<size_t> pos;
  std::string_view clean = text;
  if (breaks) {
    kept.reserve(text.size());
    pos.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' || text[i] == '\n') continue;
      kept += text[i];
      pos.push_back(i);
    }
    clean = kept;
  }
  auto bad = [&](size_t at) {
    size_t where = at < clean.size() ? (breaks ? pos[at] : at) : text.size();
    return Fail(fmt::format("illegal base64 data at input byte {}", where), kInvalid);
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

  std::string out(data_len / 4 * 3 + 2, '\0');
  char* w = out.data();
  size_t i = 0;
  for (; i + 4 <= data_len; i += 4, w += 3) {
    int a = value[static_cast<unsigned char>(clean[i])], b = value[static_cast<unsigned char>(clean[i + 1])],
        c = value[static_cast<unsigned char>(clean[i + 2])], d = value[static_cast<unsigned char>(clean[i + 3])];
    if ((a | b | c | d) < 0) return bad(i + (a < 0 ? 0 : b < 0 ? 1 : c < 0 ? 2 : 3));
    uint32_t v = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                 (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
    w[0] = static_cast<char>(v >> 16);
    w[1] = static_cast<char>((v >> 8) & 0xFF);
    w[2] = static_cast<char>(v & 0xFF);
  }
  uint32_t acc = 0;
  int bits = 0;
  for (; i < data_len; ++i) {
    int v = value[static_cast<unsigned char>(clean[i])];
    if (v < 0) return bad(i);
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *w++ = static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  out.resize(static_cast<size_t>(w - out.data()));
  return out;
}

}  // namespace

bool IsLowerHex(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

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
void Base64AppendTo(std::string* out, std::string_view d) {
  size_t at = out->size();
  out->resize(at + Encoded64Size(d.size(), true));
  Encode64To(d, kStdAlphabet, true, out->data() + at);
}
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
