#include "lib/base/encoding.h"

#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Hex, RoundTripAndBadInput) {
  const std::string bytes("\x00\x7f\x80\xff", 4);
  EXPECT_EQ(HexEncode(bytes), "007f80ff");
  EXPECT_EQ(*HexDecode("007F80fF"), bytes);
  EXPECT_EQ(*HexDecode(""), "");
  for (const char* bad : {"abc", "zz", "0g", "g0a"}) {
    auto r = HexDecode(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().Is(kInvalid));
  }
}

TEST(Base64, Rfc4648VectorsInEveryForm) {
  struct Case {
    std::string plain, padded;
  } cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    std::string raw = c.padded.substr(0, c.padded.find('='));
    EXPECT_EQ(Base64Encode(c.plain), c.padded);
    EXPECT_EQ(Base64RawEncode(c.plain), raw);
    EXPECT_EQ(*Base64Decode(c.padded), c.plain);
    EXPECT_EQ(*Base64RawDecode(raw), c.plain);
    EXPECT_EQ(*Base64URLDecode(c.padded), c.plain);
    std::string appended = "{\"b\":\"";
    Base64AppendTo(&appended, c.plain);
    EXPECT_EQ(appended, "{\"b\":\"" + c.padded);
  }
  const std::string b("\xfb\xff", 2);
  EXPECT_EQ(Base64Encode(b), "+/8=");
  EXPECT_EQ(Base64URLEncode(b), "-_8=");
  EXPECT_EQ(Base64RawEncode(b), "+/8");
  EXPECT_EQ(Base64RawURLEncode(b), "-_8");
  EXPECT_EQ(*Base64RawURLDecode("-_8"), b);
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(*Base64URLDecode(Base64URLEncode(all)), all);
  EXPECT_EQ(*Base64RawURLDecode(Base64RawURLEncode(all.substr(1))), all.substr(1));
}

// Long inputs go through the vector loop in 24-byte blocks: every length
// around the block edges and a large one, in both alphabets, against an
// encoder that takes the input 6 bits at a time.
TEST(Base64, LongInputsMatchABitByBitEncoding) {
  auto reference = [](std::string_view data, std::string_view alpha) {
    std::string out;
    uint32_t bits = 0;
    int have = 0;
    for (unsigned char c : data) {
      bits = (bits << 8) | c;
      for (have += 8; have >= 6; have -= 6) out += alpha[(bits >> (have - 6)) & 63];
    }
    if (have > 0) out += alpha[(bits << (6 - have)) & 63];
    while (out.size() % 4) out += '=';
    return out;
  };
  const std::string std_alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string url_alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string data;
  uint32_t x = 12345;
  for (int i = 0; i < (1 << 20) + 7; ++i) {
    x = x * 1103515245 + 12345;
    data += static_cast<char>(x >> 23);
  }
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 100; ++n) sizes.push_back(n);
  sizes.push_back(data.size());
  for (size_t n : sizes) {
    std::string_view d(data.data(), n);
    ASSERT_EQ(Base64Encode(d), reference(d, std_alpha)) << n;
    ASSERT_EQ(Base64URLEncode(d), reference(d, url_alpha)) << n;
    std::string appended = "x";
    Base64AppendTo(&appended, d);
    ASSERT_EQ(appended, "x" + reference(d, std_alpha)) << n;
  }
  // Every byte value in every position of a block.
  std::string all;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i + r);
  EXPECT_EQ(Base64Encode(all), reference(all, std_alpha));
  EXPECT_EQ(*Base64Decode(Base64Encode(all)), all);
}

TEST(Base64, DecodeErrorsAndLineBreaks) {
  EXPECT_EQ(*Base64Decode("Zm9v\r\nYg=="), "foob");
  using Dec = Result<std::string> (*)(std::string_view);
  struct Bad {
    Dec dec;
    const char* text;
  } bad[] = {
      {Base64Decode, "Zg="},       {Base64Decode, "Zg"},        {Base64Decode, "Zm!v"},
      {Base64Decode, "Zg==Zg=="},  {Base64Decode, "Z==="},      {Base64Decode, "-_8="},
      {Base64RawDecode, "Zg=="},   {Base64RawDecode, "Z"},      {Base64URLDecode, "+/8="},
      {Base64RawURLDecode, "Zm9vY"}, {Base64Decode, "Zm9vY==="},
  };
  for (const auto& c : bad) {
    auto r = c.dec(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().Is(kInvalid));
  }
  EXPECT_EQ(Base64Decode("Zm!v").error().message(), "illegal base64 data at input byte 2");
}

TEST(RandomIds, ShapesAndUUIDs) {
  EXPECT_EQ(RandomHandle().size(), 32u);
  EXPECT_EQ(RandomToken().size(), 64u);
  EXPECT_EQ(RandomHex(8).size(), 16u);
  std::string t = RandomToken();
  EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    std::string u = NewUUIDv4();
    ASSERT_TRUE(IsUUID(u)) << u;
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    EXPECT_EQ(u.find_first_not_of("0123456789abcdef-"), std::string::npos);
    ids.insert(u);
  }
  EXPECT_EQ(ids.size(), 50u);
  EXPECT_TRUE(IsUUID("123E4567-e89b-12d3-a456-426614174000"));
  for (const char* bad : {"", "123e4567e89b12d3a456426614174000", "123e4567-e89b-12d3-a456-42661417400",
                          "123e4567-e89b-12d3-a456_426614174000", "g23e4567-e89b-12d3-a456-426614174000"})
    EXPECT_FALSE(IsUUID(bad)) << bad;
}

}  // namespace
}  // namespace base
