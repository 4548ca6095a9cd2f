#include "core/agents/ai_tools/read_lines.h"

#include <cstring>
#include <memory>

namespace fernwick::aitools {
namespace {

// A buffered reader handing out pieces: up to and including the next line
// feed, or the whole buffer when it fills without one, or what is left at
// the end of the input.
class Pieces {
 public:
  explicit Pieces(const ReadFn& read) : read_(read), buf_(new char[kLineBuffer]) {}

  // The next piece (empty at the end); *eof when the input ended with it.
  base::Result<std::string_view> Next(bool* eof) {
    *eof = false;
    for (;;) {
      const char* nl = static_cast<const char*>(std::memchr(buf_.get() + start_, '\n', end_ - start_));
      if (nl != nullptr) return Take(static_cast<size_t>(nl - buf_.get()) + 1);
      if (end_ - start_ == kLineBuffer) return Take(end_);
      if (done_) {
        *eof = true;
        return Take(end_);
      }
      if (start_ > 0) {
        std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      size_t n = TRY(read_(buf_.get() + end_, kLineBuffer - end_));
      if (n == 0) done_ = true;
      end_ += n;
    }
  }

 private:
  std::string_view Take(size_t to) {
    std::string_view piece(buf_.get() + start_, to - start_);
    start_ = to;
    return piece;
  }

  const ReadFn& read_;
  std::unique_ptr<char[]> buf_;
  size_t start_ = 0, end_ = 0;
  bool done_ = false;
};

}  // namespace

base::Result<Lines> ReadLines(const ReadFn& read, int64_t first, int64_t last) {
  Pieces pieces(read);
  Lines out;
  out.last = first - 1;
  auto in_range = [&](int64_t n) { return n >= first && (last < first || n <= last); };
  int64_t line = 1;
  for (;;) {
    bool eof = false;
    std::string_view piece = TRY(pieces.Next(&eof));
    const bool wanted = in_range(line);
    if (wanted && !piece.empty()) {
      if (out.bytes.size() + piece.size() > kMaxLineBytes) {
        out.truncated = true;
        return out;
      }
      out.bytes.append(piece);
    }
    if (eof) {
      if (wanted && !piece.empty()) out.last = line;
      return out;
    }
    if (piece.back() != '\n') continue;  // the same line goes on
    if (wanted) {
      out.last = line;
      if (last >= first && line >= last) return out;
    }
    line++;
  }
}

}  // namespace fernwick::aitools
