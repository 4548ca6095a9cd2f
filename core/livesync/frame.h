// Server-sent-event frames of live sync.
//
// A numbered frame is "id: N\n", "data: " and one line of compact JSON, then
// an empty line; the JSON writes "<", ">" and "&" as themselves. Payloads
// are built here member by member so a page of many megabytes is copied
// once into its frame and never into an intermediate value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fernwick::livesync {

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
  // An object that TakeFrame finishes as the frame numbered seq.
  static ObjectWriter ForFrame(int64_t seq);
  ObjectWriter& Str(std::string_view key, std::string_view value);
  // Skipped when value is empty.
  ObjectWriter& StrOmitEmpty(std::string_view key, std::string_view value);
  ObjectWriter& Int(std::string_view key, int64_t value);
  // A member whose value is JSON text already (written as it is).
  ObjectWriter& Raw(std::string_view key, std::string_view json);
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
