// Reader: a source of bytes read in pieces (request bodies, upload parts,
// client answers), and the byte-limit reader whose overflow is an error of
// its own (code base::kTooLarge).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/base/arriving_bytes.h"
#include "lib/base/error.h"

namespace http {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to n bytes into buf; 0 means the end of the stream.
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
  // How many bytes are still to come when the stream knows (a body's
  // declared length), else 0. Only a hint: the stream may end sooner or run
  // on.
  virtual size_t SizeHint() const { return 0; }
};

// Reads r to its end; the bytes its SizeHint announces are read straight
// into the buffer answered, allocated once.
base::Result<std::string> ReadAll(Reader& r);
// ReadAll for a stream of about size_hint bytes: that many are read straight
// into the buffer answered, which is allocated once; a stream of another
// length is read to its end all the same.
base::Result<std::string> ReadAll(Reader& r, size_t size_hint);
// ReadAll for a stream that claims size_hint bytes, without taking the claim
// on trust: the first kFirstGrowingRead bytes (or the claim, when less) go
// straight into the buffer answered, then blocks as long as all before them
// (each read once, not moved as a growing buffer would be), until half the
// claim came; then one buffer of the claim's length takes them and the
// rest. So a sender that claims much and sends little holds no more than
// about twice what it sent. Past the claim it grows with what really comes.
inline constexpr size_t kFirstGrowingRead = 64 << 10;
base::Result<std::string> ReadAllGrowing(Reader& r, size_t size_hint);
// ReadAllGrowing, telling told of the bytes as they land (each read's
// bytes, where they lie; the blocks' move into one buffer), for readers
// that work on them while the rest comes. edit_first gets the first block
// (its kFirstGrowingRead bytes, or the claim when less) before it is told,
// and may change it; what follows comes after it as read. told ends when
// the read does (also on a failure), complete when the stream ended within
// its claim; the answer is the buffer told of last, unmoved.
base::Result<std::string> ReadAllGrowing(Reader& r, size_t size_hint, base::ArrivingBytes& told,
                                         const std::function<void(std::string&)>& edit_first);

// Reads from a string.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  base::Result<size_t> Read(char* buf, size_t n) override;
  size_t SizeHint() const override;

 private:
  std::string data_;
  size_t off_ = 0;
};

// The error of a limit reader whose source holds more than its limit.
base::Error TooLargeError(int64_t limit);

// Passes at most `limit` bytes of its source through; when the source holds
// more, the read that would pass the limit fails with code base::kTooLarge
// (and every read after it). on_overflow runs once at that moment.
class LimitReader : public Reader {
 public:
  LimitReader(Reader& source, int64_t limit, std::function<void()> on_overflow = {})
      : source_(source), left_(limit), limit_(limit), on_overflow_(std::move(on_overflow)) {}
  base::Result<size_t> Read(char* buf, size_t n) override;
  size_t SizeHint() const override {
    return std::min(source_.SizeHint(), static_cast<size_t>(std::max<int64_t>(left_, 0)));
  }

 private:
  Reader& source_;
  int64_t left_;
  int64_t limit_;
  std::function<void()> on_overflow_;
  bool overflowed_ = false;
};

}  // namespace http
