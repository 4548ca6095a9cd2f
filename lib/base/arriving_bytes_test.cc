#include "lib/base/arriving_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

// Readers at their own pace get every byte once, in order, whatever the
// writer did with its places: stretches in blocks of their own, then all of
// them moved into one buffer (the old blocks scribbled over at once, as if
// freed), then reads into that buffer.
TEST(ArrivingBytes, ReadersGetEveryByteInOrderAcrossAMove) {
  std::string expected;
  for (int i = 0; expected.size() < 300000; i++) expected += std::to_string(i) + ";";
  for (size_t steps : {size_t{1}, size_t{7}, size_t{4096}}) {
    ArrivingBytes bytes(2);
    std::vector<std::string> seen(2);
    std::vector<std::thread> readers;
    for (size_t r = 0; r < 2; r++)
      readers.emplace_back([&, r] {
        // (Reader 1 takes little at a time: it is behind when the move comes.)
        while (auto view = bytes.Next(r, r == 0 ? 65536 : steps)) seen[r].append(*view);
      });
    std::vector<std::string> blocks;
    blocks.reserve(8);
    const size_t half = expected.size() / 2;
    for (size_t at = 0; at < half; at += 10000) {
      blocks.push_back(expected.substr(at, std::min<size_t>(10000, half - at)));
      bytes.Add(blocks.back());
      if (blocks.size() == 8) break;
    }
    std::string whole;
    whole.reserve(expected.size());
    for (const std::string& b : blocks) whole += b;
    bytes.Moved(whole);
    for (std::string& b : blocks) b.assign(b.size(), '#');
    while (whole.size() < expected.size()) {
      const size_t from = whole.size();
      whole.append(expected, from, std::min<size_t>(3333, expected.size() - from));
      bytes.Add(std::string_view(whole).substr(from));
    }
    EXPECT_EQ(bytes.added(), expected.size());
    bytes.End(true);
    for (auto& t : readers) t.join();
    EXPECT_TRUE(bytes.Complete());
    for (const std::string& s : seen) EXPECT_EQ(s, expected) << steps;
  }
}

// An end that is not complete wakes the readers, who take nothing more,
// and says so; a reader that leaves holds no move up.
TEST(ArrivingBytes, AnIncompleteEndAndAReaderThatLeft) {
  ArrivingBytes bytes(2);
  std::string seen;
  std::thread reader([&] {
    while (auto view = bytes.Next(0, 3)) seen.append(*view);
  });
  const std::string first = "abcdef", all = "abcdefgh";
  bytes.Add(first);
  EXPECT_EQ(bytes.Next(1, 1), "a");
  bytes.Leave(1);
  bytes.Moved(std::string_view(all).substr(0, 6));
  bytes.Add(std::string_view(all).substr(6));
  bytes.End(false);
  bytes.End(true);  // (only the first end counts)
  reader.join();
  EXPECT_TRUE(all.starts_with(seen)) << seen;
  EXPECT_FALSE(bytes.Complete());
}

}  // namespace
}  // namespace base
