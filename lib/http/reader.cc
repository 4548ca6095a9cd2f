#include "lib/http/reader.h"

#include <optional>

#include <algorithm>
#include <cstring>
#include <vector>

namespace http {

namespace {

// Appends the rest of r to out.
base::Result<std::string> ReadRest(Reader& r, std::string out) {
  char buf[16384];
  for (;;) {
    size_t n = TRY(r.Read(buf, sizeof buf));
    if (n == 0) return out;
    out.append(buf, n);
  }
}

// Reads from r into out until it holds want bytes or r ends; answers
// whether r ended.
base::Result<bool> FillTo(Reader& r, std::string& out, size_t want) {
  std::optional<base::Error> failed;
  bool ended = false;
  const size_t had = out.size();
  out.resize_and_overwrite(want, [&](char* p, size_t n) {
    size_t got = had;
    while (got < n) {
      auto k = r.Read(p + got, n - got);
      if (!k) {
        failed = k.error();
        break;
      }
      if (*k == 0) {
        ended = true;
        break;
      }
      got += *k;
    }
    return got;
  });
  if (failed) return std::unexpected(*failed);
  return ended;
}

}  // namespace

base::Result<std::string> ReadAll(Reader& r) { return ReadAll(r, r.SizeHint()); }

base::Result<std::string> ReadAll(Reader& r, size_t size_hint) {
  // A declared length is the sender's word: past this much the buffer grows
  // with what really comes.
  constexpr size_t kMaxUpFront = 64 << 20;
  size_hint = std::min(size_hint, kMaxUpFront);
  std::string out;
  if (size_hint == 0) return ReadRest(r, std::move(out));
  if (TRY(FillTo(r, out, size_hint))) return out;
  return ReadRest(r, std::move(out));
}

base::Result<std::string> ReadAllGrowing(Reader& r, size_t size_hint) {
  std::string out;
  if (size_hint == 0) return ReadRest(r, std::move(out));
  // The first block, straight into the buffer answered.
  if (TRY(FillTo(r, out, std::min(size_hint, kFirstGrowingRead)))) return out;
  if (out.size() >= size_hint) return ReadRest(r, std::move(out));
  // Then blocks each as long as all before it, until half the claim came:
  // what is held stays within twice what came, as a buffer doubling would
  // hold, without copying what came at every step.
  std::vector<std::string> more;
  size_t got = out.size();
  auto joined = [&](size_t capacity) {
    std::string whole;
    whole.reserve(capacity);
    whole.append(out);
    for (const std::string& block : more) whole.append(block);
    return whole;
  };
  while (2 * got < size_hint) {
    std::string block;
    const bool ended = TRY(FillTo(r, block, std::min(got, size_hint - got)));
    got += block.size();
    more.push_back(std::move(block));
    if (ended) return joined(got);
  }
  // Then the claim is believed: one buffer of its length takes what came
  // and the rest is read straight into it.
  std::string whole = joined(size_hint);
  out = std::string();
  more.clear();
  if (TRY(FillTo(r, whole, size_hint))) return whole;
  return ReadRest(r, std::move(whole));
}

size_t StringReader::SizeHint() const { return data_.size() - off_; }

base::Result<size_t> StringReader::Read(char* buf, size_t n) {
  size_t k = std::min(n, data_.size() - off_);
  std::memcpy(buf, data_.data() + off_, k);
  off_ += k;
  return k;
}

base::Error TooLargeError(int64_t limit) {
  return base::Error(fmt::format("http: request body too large (limit {} bytes)", limit), base::kTooLarge);
}

base::Result<size_t> LimitReader::Read(char* buf, size_t n) {
  if (overflowed_) return std::unexpected(TooLargeError(limit_));
  if (n == 0) return size_t{0};
  if (left_ <= 0) {
    // At the limit: one more byte from the source means it was too large.
    char probe;
    size_t got = TRY(source_.Read(&probe, 1));
    if (got == 0) return size_t{0};
    overflowed_ = true;
    if (on_overflow_) on_overflow_();
    return std::unexpected(TooLargeError(limit_));
  }
  size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), left_));
  size_t got = TRY(source_.Read(buf, want));
  left_ -= static_cast<int64_t>(got);
  return got;
}

}  // namespace http
