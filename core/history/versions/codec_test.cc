#include "core/history/versions/codec.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/history/versions/test_support.h"

namespace fernwick::versions {
namespace {

using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileText;

// A page-like text of about n bytes that compresses as real pages do.
std::string PageText(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* words[] = {"budget", "<td>", "</td>", "row", "alpha", "<li>item</li>", "note", "\n  ",
                                "quarterly", "<p>", "</p>", "report"};
  std::string out = "<html><body>";
  while (out.size() < n) {
    out += words[rng() % 12];
    out += std::to_string(rng() % 1000);
  }
  out.resize(n);
  return out;
}

// Runs a shell command; true when it exits 0.
bool Shell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

TEST(Codec, KeyframesAreSingleSegmentFramesWithChecksumAndSize) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{5000}, size_t{3 << 20}, size_t{9 << 20}}) {
    const std::string data = PageText(n, 1);
    auto frame = EncodeKeyframe(data);
    ASSERT_TRUE(frame) << frame.error().message();
    EXPECT_EQ(HeaderContentSize(std::string_view(*frame).substr(0, 17)), static_cast<int64_t>(n));
    // Frame header descriptor: bit 5 single segment, bit 2 checksum, bits 0-1 dictionary id size.
    const auto fhd = static_cast<unsigned char>((*frame)[4]);
    EXPECT_TRUE(fhd & 0x20) << n;
    EXPECT_TRUE(fhd & 0x04) << n;
    EXPECT_EQ(fhd & 0x03, 0) << n;
    auto back = DecodeFrame(std::nullopt, *frame);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, data);
  }
}

TEST(Codec, DeltasNeedTheirKeyframeAndNameNoDictionary) {
  const std::string key = PageText(200000, 2);
  std::string next = key;
  next.replace(100000, 5, "EDITED");
  auto dict = DeltaDictionary::Make(std::make_shared<const std::string>(key));
  ASSERT_TRUE(dict);
  auto delta = EncodeDelta(**dict, next);
  ASSERT_TRUE(delta);
  EXPECT_LT(delta->size(), 2000u);
  EXPECT_EQ((static_cast<unsigned char>((*delta)[4]) & 0x03), 0);  // no dictionary id
  auto back = DecodeFrame(std::string_view(key), *delta);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, next);
  EXPECT_FALSE(DecodeFrame(std::string_view(PageText(200000, 3)), *delta));
  EXPECT_FALSE(DecodeFrame(std::nullopt, *delta));
}

TEST(Codec, OneKeptEncoderMakesEachKindOfFrameInTurn) {
  Encoder encoder;
  const std::string key1 = PageText(300000, 4), key2 = PageText(100000, 5);
  std::string next1 = key1, next2 = key2;
  next1.replace(150000, 6, "EDITED");
  next2.replace(50000, 6, "EDITED");
  auto dict1 = DeltaDictionary::Make(std::make_shared<const std::string>(key1));
  ASSERT_TRUE(dict1);
  auto delta1 = EncodeDelta(**dict1, next1, &encoder);
  ASSERT_TRUE(delta1);
  dict1->reset();  // the dictionary is gone before the encoder's next frame
  // A keyframe after a delta carries nothing of the delta's dictionary or
  // window: it is single-segment and decodes alone.
  auto frame = EncodeKeyframe(key2, &encoder);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(static_cast<unsigned char>((*frame)[4]) & 0x20);
  EXPECT_EQ(HeaderContentSize(std::string_view(*frame).substr(0, 17)), static_cast<int64_t>(key2.size()));
  auto dict2 = DeltaDictionary::Make(std::make_shared<const std::string>(key2));
  ASSERT_TRUE(dict2);
  auto delta2 = EncodeDelta(**dict2, next2, &encoder);
  ASSERT_TRUE(delta2);
  EXPECT_LT(delta2->size(), 2000u);
  auto back1 = DecodeFrame(std::string_view(key1), *delta1);
  auto back2 = DecodeFrame(std::string_view(key2), *delta2);
  auto whole = DecodeFrame(std::nullopt, *frame);
  ASSERT_TRUE(back1 && back2 && whole);
  EXPECT_EQ(*back1, next1);
  EXPECT_EQ(*back2, next2);
  EXPECT_EQ(*whole, key2);
}

TEST(Codec, DeltaWindowDoublesFromOneMebibyte) {
  EXPECT_EQ(DeltaWindowSize(0, 0), 1048576);
  EXPECT_EQ(DeltaWindowSize(262144, 262144), 1048576);
  EXPECT_EQ(DeltaWindowSize(262144, 262145), 2097152);
  EXPECT_EQ(DeltaWindowSize(8388608, 8388608), 33554432);
}

TEST(Codec, TheZstdToolDecodesBothKinds) {
  TempDir tmp;
  const std::string key = PageText(1 << 20, 4);
  std::string next = key;
  next.insert(500000, "<p>new paragraph</p>");
  WriteFileText(tmp.Sub("key.html"), key);
  WriteFileText(tmp.Sub("key.html.zst"), *EncodeKeyframe(key));
  auto dict = DeltaDictionary::Make(std::make_shared<const std::string>(key));
  WriteFileText(tmp.Sub("next.zst"), *EncodeDelta(**dict, next));
  const std::string q = "'" + tmp.path() + "/";
  ASSERT_TRUE(Shell("zstd -q -d -f " + q + "key.html.zst' -o " + q + "key.out'"));
  EXPECT_EQ(ReadFileText(tmp.Sub("key.out")), key);
  ASSERT_TRUE(Shell("zstd -q -d -f --patch-from=" + q + "key.html' " + q + "next.zst' -o " + q + "next.out'"));
  EXPECT_EQ(ReadFileText(tmp.Sub("next.out")), next);
}

// A page edited as people edit: n edits of the kinds given at random places.
struct PageEdit {
  size_t at, cut;
  std::string put;
};

std::string ApplyPageEdits(std::string page, std::vector<PageEdit> edits) {
  std::sort(edits.begin(), edits.end(), [](const PageEdit& a, const PageEdit& b) { return a.at > b.at; });
  for (const PageEdit& e : edits) page.replace(std::min(e.at, page.size()), e.cut, e.put);
  return page;
}

std::vector<PageEdit> RandomPageEdits(size_t page_size, int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<PageEdit> edits;
  size_t at = 0;
  for (int k = 0; k < count; ++k) {
    at += rng() % (page_size / (count + 1) + 1);
    if (at >= page_size) break;
    const size_t cut = std::min<size_t>(rng() % 3 == 0 ? 0 : rng() % 40, page_size - at);
    std::string put = rng() % 3 == 1 ? "" : "<td>edit " + std::to_string(rng()) + "</td>";
    edits.push_back({at, cut, std::move(put)});
    at += cut + 1;
  }
  return edits;
}

// Every delta, however it was made, decodes with the store's decoder and
// with the reference tool against its keyframe content.
TEST(Codec, DeltasOfEditMixesDecodeWithBothDecoders) {
  const size_t n = 2 << 20;
  const std::string page = PageText(n, 6);
  std::string noise(200000, '\0');
  std::mt19937 rng(11);
  for (char& ch : noise) ch = static_cast<char>(rng());
  struct Case {
    std::string name;
    std::string key, next;
    bool from_copies;
  };
  std::vector<Case> cases = {
      {"identical", page, page, true},
      {"insert at the top", page, ApplyPageEdits(page, {{0, 0, "<p>top</p>"}}), true},
      {"delete at the top", page, ApplyPageEdits(page, {{0, 300, ""}}), true},
      {"replace at the top", page, ApplyPageEdits(page, {{2, 7, "Budget"}}), true},
      {"insert in the middle", page, ApplyPageEdits(page, {{n / 2, 0, "<li>new</li>"}}), true},
      {"replace in the middle", page, ApplyPageEdits(page, {{n / 2, 6, "EDITED"}}), true},
      {"delete in the middle", page, ApplyPageEdits(page, {{n / 2, 5000, ""}}), true},
      {"insert at the end", page, ApplyPageEdits(page, {{n, 0, "</body></html>"}}), true},
      {"replace at the end", page, ApplyPageEdits(page, {{n - 4, 4, "end."}}), true},
      {"delete at the end", page, page.substr(0, n - 100), true},
      {"adjacent edits", page,
       ApplyPageEdits(page, {{1000, 2, "ab"}, {1004, 1, ""}, {1006, 0, "xyz"}, {1010, 5, "12345"}}), true},
      {"twenty scattered edits", page, ApplyPageEdits(page, RandomPageEdits(n, 20, 12)), true},
      // New bytes past the copies' limit: the search codes the short repeats in them.
      {"two hundred scattered edits", page, ApplyPageEdits(page, RandomPageEdits(n, 200, 13)), false},
      {"a pasted block", page, ApplyPageEdits(page, {{n / 3, 0, PageText(3000, 9)}}), false},
      {"a small page", PageText(3000, 14), ApplyPageEdits(PageText(3000, 14), {{1500, 6, "EDITED"}}), true},
      {"empty keyframe", "", PageText(1000, 7), false},
      {"empty keyframe, empty page", "", "", true},
      {"empty page", page, "", true},
      {"a small page from nothing", "", "<p>hi</p>", true},
      {"random bytes", page, noise, false},
      {"half rewritten", page, page.substr(0, n / 2) + PageText(n / 2, 8), false},
  };
  for (uint32_t seed = 0; seed < 12; ++seed) {
    cases.push_back({"random mix " + std::to_string(seed), page,
                     ApplyPageEdits(page, RandomPageEdits(n, 1 + static_cast<int>(seed) * 2, 100 + seed)), true});
  }
  TempDir tmp;
  const std::string q = "'" + tmp.path() + "/";
  Encoder encoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dict = DeltaDictionary::Make(std::make_shared<const std::string>(c.key));
    ASSERT_TRUE(dict) << dict.error().message();
    bool from_copies = !c.from_copies;
    auto delta = EncodeDelta(**dict, c.next, &encoder, &from_copies);
    ASSERT_TRUE(delta) << delta.error().message();
    EXPECT_EQ(from_copies, c.from_copies);
    // The same header as ever: content size, checksum, no dictionary id.
    EXPECT_EQ(HeaderContentSize(std::string_view(*delta).substr(0, 17)), static_cast<int64_t>(c.next.size()));
    EXPECT_TRUE(static_cast<unsigned char>((*delta)[4]) & 0x04);
    EXPECT_EQ(static_cast<unsigned char>((*delta)[4]) & 0x03, 0);
    auto back = DecodeFrame(std::string_view(c.key), *delta);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(*back == c.next);
    WriteFileText(tmp.Sub("key"), c.key);
    WriteFileText(tmp.Sub("next.zst"), *delta);
    ASSERT_TRUE(Shell("zstd -q -d -f --patch-from=" + q + "key' " + q + "next.zst' -o " + q + "next.out'"));
    EXPECT_TRUE(ReadFileText(tmp.Sub("next.out")) == c.next);
  }
}

TEST(Codec, DecodeRefusesDamageAndOversizedContent) {
  const std::string data = PageText(10000, 5);
  std::string frame = *EncodeKeyframe(data);
  std::string damaged = frame;
  damaged[damaged.size() / 2] ^= 0x55;
  EXPECT_FALSE(DecodeFrame(std::nullopt, damaged));
  EXPECT_FALSE(DecodeFrame(std::nullopt, frame.substr(0, frame.size() - 3)));
  EXPECT_FALSE(DecodeFrame(std::nullopt, "not a frame"));

  // A frame that states more than 50 MiB is refused before decoding.
  const std::string big(kMaxVersionBytes + 1, 'a');
  std::string out(ZSTD_compressBound(big.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), big.data(), big.size(), 1));
  auto r = DecodeFrame(std::nullopt, out);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("52428800"), std::string::npos);

  // Without a stated size the decoder stops at the limit.
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
  std::string streamed(ZSTD_compressBound(big.size()), '\0');
  ZSTD_inBuffer in{big.data(), big.size(), 0};
  ZSTD_outBuffer ob{streamed.data(), streamed.size(), 0};
  ZSTD_compressStream2(c, &ob, &in, ZSTD_e_end);
  ZSTD_freeCCtx(c);
  streamed.resize(ob.pos);
  EXPECT_FALSE(HeaderContentSize(streamed));
  EXPECT_FALSE(DecodeFrame(std::nullopt, streamed));
}

}  // namespace
}  // namespace fernwick::versions
