#include "lib/base/scan_parts.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/utf8.h"

namespace base {
namespace {

struct SeenPart {
  size_t begin = 0, size = 0;
  std::thread::id thread;
};

std::vector<SeenPart> Parts(std::string_view text, const ScanSplit& split) {
  std::mutex mu;
  std::vector<SeenPart> seen(kScanParts);
  const size_t n = ScanInParts(text, split, [&](size_t i, std::string_view bytes) {
    std::lock_guard<std::mutex> l(mu);
    seen[i] = {static_cast<size_t>(bytes.data() - text.data()), bytes.size(), std::this_thread::get_id()};
  });
  seen.resize(n);
  return seen;
}

// Parts meet at a place the caller allows, near the even split, and reach
// into the next by the overlap; the first is scanned on the caller's thread.
TEST(ScanInParts, PartsMeetWhereAllowedAndReachOnByTheOverlap) {
  std::string text(4 * kScanPartBytes, 'a');
  text[kScanPartBytes - 2] = '|';      // within reach back of the first meeting
  text[2 * kScanPartBytes - 9] = '|';  // too far back of the second
  ScanSplit split;
  split.overlap = 5;
  split.back = 3;
  split.may_begin = [](std::string_view t, size_t at) { return t[at] == '|'; };
  const std::vector<SeenPart> parts = Parts(text, split);
  ASSERT_EQ(parts.size(), 4u);
  const size_t begins[] = {0, kScanPartBytes - 2, 2 * kScanPartBytes, 3 * kScanPartBytes};
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parts[i].begin, begins[i]);
    const size_t end = i + 1 < parts.size() ? begins[i + 1] + split.overlap : text.size();
    EXPECT_EQ(parts[i].begin + parts[i].size, end);
  }
  EXPECT_EQ(parts[0].thread, std::this_thread::get_id());
}

TEST(ScanInParts, ATextShorterThanTwoPartsIsScannedWholeOnTheCaller) {
  for (size_t size : {size_t{0}, size_t{100}, 2 * kScanPartBytes - 1}) {
    SCOPED_TRACE(size);
    const std::string text(size, 'a');
    const std::vector<SeenPart> parts = Parts(text, ScanSplit{});
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].begin, 0u);
    EXPECT_EQ(parts[0].size, size);
    EXPECT_EQ(parts[0].thread, std::this_thread::get_id());
  }
  EXPECT_EQ(Parts(std::string(64 * kScanPartBytes, 'a'), ScanSplit{}).size(), kScanParts);
}

// Whatever sequence lies across the place where two parts meet, the parts'
// answer is the whole text's.
TEST(ValidUTF8InParts, AnswersAsTheWholeTextWhereverASequenceMeetsAPartsEdge) {
  const struct {
    const char* bytes;
    long offset;  // from the first place parts meet
    bool valid;
  } cases[] = {
      {"\xF0\x9F\x98\x80", -3, true},  {"\xF0\x9F\x98\x80", -2, true}, {"\xF0\x9F\x98\x80", -1, true},
      {"\xF0\x9F\x98\x80", 0, true},   {"\xE2\x82\xAC", -2, true},     {"\xE2\x82\xAC", -1, true},
      {"\xC3\xA9", -1, true},          {"plain", -2, true},
      {"\xF0\x9F!", -2, false},        // cut short before the edge
      {"\x80\x80\x80\x80", -2, false},  // continues nothing
      {"\xED\xA0\x80", -1, false},     // a surrogate
      {"\xC0\xAF", -1, false},         // an overlong form
      {"\xFF", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << testing::PrintToString(std::string(c.bytes)));
    std::string text(4 * kScanPartBytes, 'a');
    text.replace(static_cast<size_t>(static_cast<long>(kScanPartBytes) + c.offset), std::string_view(c.bytes).size(),
                 c.bytes);
    EXPECT_EQ(ValidUTF8(text), c.valid);
    EXPECT_EQ(ValidUTF8InParts(text), c.valid);
  }
  std::string last_bad(4 * kScanPartBytes, 'a');
  last_bad.back() = '\xC3';
  EXPECT_FALSE(ValidUTF8InParts(last_bad));
}

}  // namespace
}  // namespace base
