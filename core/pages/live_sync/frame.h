// Server-sent-event frames of live sync.
//
// A numbered frame is "id: N\n", "data: " and one line of compact JSON, then
// an empty line; the JSON writes "<", ">" and "&" as themselves. Payloads
// are built here member by member so a page of many megabytes is copied
// once into its frame and never into an intermediate value.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace fernwick::livesync {

// The bytes of one frame, shared by every queue it is put on and by the
// replay store. A frame carrying a page is made later, once, by whoever
// reads it first (a stream's own thread, outside every lock), so a
// publisher holding a document's write lock or the hub's lock only hands
// its parts over. Reads as the string it holds.
class FrameRef {
 public:
  FrameRef() = default;
  // Bytes ready now.
  static FrameRef Ready(std::string bytes);
  // Bytes made by make on the first read; size_hint stands for their size
  // until then (the retention limits count it).
  static FrameRef Later(size_t size_hint, std::function<std::string()> make);

  // The bytes (made now when they were not yet).
  const std::string& Bytes() const;
  const std::string& operator*() const { return Bytes(); }
  const std::string* operator->() const { return &Bytes(); }
  // The bytes as a shared string that keeps the frame alive.
  std::shared_ptr<const std::string> Shared() const;
  // True once the bytes are made (a read then takes no time).
  bool Made() const { return s_ && s_->made.load(std::memory_order_acquire); }
  // The size the frame counts as: exact when made ready, else the hint.
  size_t SizeHint() const;
  explicit operator bool() const { return s_ != nullptr; }

 private:
  struct State {
    std::once_flag once;
    std::function<std::string()> make;
    std::string bytes;
    size_t hint = 0;
    std::atomic<bool> made{false};
  };
  std::shared_ptr<State> s_;
};

// "id: " seq "\ndata: " json "\n\n".
std::string Frame(int64_t seq, std::string_view json);

// Appends text as a JSON string: quotes, backslashes and control bytes
// escaped, U+2028/U+2029 escaped, bytes that are not UTF-8 as U+FFFD, and
// the HTML-significant characters left as they are.
void AppendString(std::string* out, std::string_view text);

// A JSON object written member by member, keys in call order.
class ObjectWriter {
 public:
  ObjectWriter() { out_.push_back('{'); }
  // An object that TakeFrame finishes as the frame numbered seq; reserve:
  // the bytes the frame is expected to take.
  static ObjectWriter ForFrame(int64_t seq, size_t reserve = 0);
  ObjectWriter& Str(std::string_view key, std::string_view value);
  // Skipped when value is empty.
  ObjectWriter& StrOmitEmpty(std::string_view key, std::string_view value);
  ObjectWriter& Int(std::string_view key, int64_t value);
  // A member whose value is JSON text already (written as it is).
  ObjectWriter& Raw(std::string_view key, std::string_view json);
  // A member whose value is an object written member by member up to End.
  ObjectWriter& Begin(std::string_view key);
  ObjectWriter& End();
  // The finished object.
  std::string Take();
  // The finished frame (ForFrame only): "id: N\ndata: " + object + "\n\n".
  std::string TakeFrame();

 private:
  void Key(std::string_view key);
  std::string out_;
  bool first_ = true;
};

}  // namespace fernwick::livesync
