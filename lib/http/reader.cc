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
// whether r ended. With told, each read's bytes are told where they land.
base::Result<bool> FillTo(Reader& r, std::string& out, size_t want, base::ArrivingBytes* told = nullptr) {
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
      if (told) told->Add(std::string_view(p + got, *k));
      got += *k;
    }
    return got;
  });
  if (failed) return std::unexpected(*failed);
  return ended;
}

// ReadAllGrowing's steps; with told, as the overload that follows says.
base::Result<std::string> ReadGrowing(Reader& r, size_t size_hint, base::ArrivingBytes* told,
                                      const std::function<void(std::string&)>* edit_first) {
  // Every way out ends what is told first: an end that is not complete
  // waits until no reader looks at a buffer that is about to go.
  auto fail = [&](const base::Error& e) -> base::Result<std::string> {
    if (told) told->End(false);
    return std::unexpected(e);
  };
  auto done = [&](std::string out) -> base::Result<std::string> {
    if (told) told->End(true);
    return out;
  };
  // The bytes past the claim, appended (a buffer that grows may move: what
  // came is told no more then, the readers' work being of no use).
  auto rest = [&](std::string out) -> base::Result<std::string> {
    auto more = ReadRest(r, std::string());
    if (!more) return fail(more.error());
    if (more->empty()) return done(std::move(out));
    if (told) told->End(false);
    if (out.empty()) return more;
    out += *more;
    return out;
  };
  std::string out;
  if (size_hint == 0) return rest(std::move(out));
  // The first block, straight into the buffer answered.
  auto first = FillTo(r, out, std::min(size_hint, kFirstGrowingRead));
  if (!first) return fail(first.error());
  // (What was read counts against the claim, whatever the edit makes of it.)
  size_t got = out.size();
  if (edit_first && *edit_first) (*edit_first)(out);
  size_t stream = out.size();
  if (told) told->Add(out);
  if (*first) return done(std::move(out));
  if (got >= size_hint) return rest(std::move(out));
  // Then blocks each as long as all before it, until half the claim came:
  // what is held stays within twice what came, as a buffer doubling would
  // hold, without copying what came at every step.
  std::vector<std::string> more;
  auto joined = [&](size_t capacity) {
    std::string whole;
    whole.reserve(capacity);
    whole.append(out);
    for (const std::string& block : more) whole.append(block);
    if (told) told->Moved(whole);
    return whole;
  };
  while (2 * got < size_hint) {
    std::string block;
    auto ended = FillTo(r, block, std::min(got, size_hint - got), told);
    if (!ended) return fail(ended.error());
    got += block.size();
    stream += block.size();
    more.push_back(std::move(block));
    if (*ended) return done(joined(stream));
  }
  // Then the claim is believed: one buffer of its length takes what came
  // and the rest is read straight into it.
  const size_t claim = size_hint - (got - stream);
  std::string whole = joined(claim);
  out = std::string();
  more.clear();
  auto ended = FillTo(r, whole, claim, told);
  if (!ended) return fail(ended.error());
  if (*ended) return done(std::move(whole));
  return rest(std::move(whole));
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
  return ReadGrowing(r, size_hint, nullptr, nullptr);
}

base::Result<std::string> ReadAllGrowing(Reader& r, size_t size_hint, base::ArrivingBytes& told,
                                         const std::function<void(std::string&)>& edit_first) {
  return ReadGrowing(r, size_hint, &told, &edit_first);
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
