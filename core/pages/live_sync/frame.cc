#include "core/pages/live_sync/frame.h"

#include "lib/json/writer.h"

namespace fernwick::livesync {

FrameRef FrameRef::Ready(std::string bytes) {
  FrameRef f;
  f.s_ = std::make_shared<State>();
  f.s_->hint = bytes.size();
  f.s_->bytes = std::move(bytes);
  std::call_once(f.s_->once, [] {});
  f.s_->made.store(true, std::memory_order_release);
  return f;
}

FrameRef FrameRef::Later(size_t size_hint, std::function<std::string()> make) {
  FrameRef f;
  f.s_ = std::make_shared<State>();
  f.s_->hint = size_hint;
  f.s_->make = std::move(make);
  return f;
}

const std::string& FrameRef::Bytes() const {
  static const std::string kNone;
  if (!s_) return kNone;
  State& st = *s_;
  std::call_once(st.once, [&st] {
    st.bytes = st.make();
    st.make = nullptr;  // lets go of the parts (a page) it held
    st.made.store(true, std::memory_order_release);
  });
  return st.bytes;
}

std::shared_ptr<const std::string> FrameRef::Shared() const {
  if (!s_) return std::make_shared<const std::string>();
  const std::string& b = Bytes();
  return std::shared_ptr<const std::string>(s_, &b);
}

size_t FrameRef::SizeHint() const { return s_ ? s_->hint : 0; }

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

ObjectWriter& ObjectWriter::Begin(std::string_view key) {
  Key(key);
  out_.push_back('{');
  first_ = true;
  return *this;
}

ObjectWriter& ObjectWriter::End() {
  out_.push_back('}');
  first_ = false;
  return *this;
}

ObjectWriter ObjectWriter::ForFrame(int64_t seq, size_t reserve) {
  ObjectWriter o;
  o.out_.reserve(reserve + 32);
  o.out_ = "id: ";
  o.out_ += std::to_string(seq);
  o.out_ += "\ndata: {";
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
