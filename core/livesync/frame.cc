#include "core/livesync/frame.h"

#include "lib/json/writer.h"

namespace fernwick::livesync {

std::string Frame(int64_t seq, std::string_view json) {
  std::string out;
  out.reserve(json.size() + 32);
  out += "id: ";
  out += std::to_string(seq);
  out += "\ndata: ";
  out += json;
  out += "\n\n";
  return out;
}

void AppendString(std::string* out, std::string_view text) {
  json::AppendQuoted(out, text, json::Style::kGo, /*escape_html=*/false);
}

void ObjectWriter::Key(std::string_view key) {
  if (!first_) out_.push_back(',');
  first_ = false;
  AppendString(&out_, key);
  out_.push_back(':');
}

ObjectWriter& ObjectWriter::Str(std::string_view key, std::string_view value) {
  Key(key);
  out_.reserve(out_.size() + value.size() + 2);
  AppendString(&out_, value);
  return *this;
}

ObjectWriter& ObjectWriter::StrOmitEmpty(std::string_view key, std::string_view value) {
  if (!value.empty()) Str(key, value);
  return *this;
}

ObjectWriter& ObjectWriter::Int(std::string_view key, int64_t value) {
  Key(key);
  out_ += std::to_string(value);
  return *this;
}

ObjectWriter& ObjectWriter::Raw(std::string_view key, std::string_view json) {
  Key(key);
  out_ += json;
  return *this;
}

ObjectWriter ObjectWriter::ForFrame(int64_t seq) {
  ObjectWriter o;
  o.out_ = "id: " + std::to_string(seq) + "\ndata: {";
  return o;
}

std::string ObjectWriter::TakeFrame() {
  out_ += "}\n\n";
  return std::move(out_);
}

std::string ObjectWriter::Take() {
  out_.push_back('}');
  return std::move(out_);
}

}  // namespace fernwick::livesync
