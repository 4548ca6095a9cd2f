#include "lib/json/value.h"

#include <charconv>
#include <cmath>
#include <functional>

#include "lib/json/number_text.h"

namespace json {
namespace {

// Objects with at least this many members get a hash index.
constexpr size_t kIndexThreshold = 24;

inline size_t HashKey(std::string_view k) { return std::hash<std::string_view>{}(k); }

base::Error KindError(Kind want, Kind got) {
  return base::Error(fmt::format("json: expected {}, got {}", KindName(want), KindName(got)),
                     base::kInvalid);
}

}  // namespace

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
  }
  return "value";
}

// ---- Number ----

Number Number::FromInt(int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  return FromCheckedText(std::string(buf, r.ptr), static_cast<double>(i));
}

Number Number::FromUint(uint64_t u) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  return FromCheckedText(std::string(buf, r.ptr), static_cast<double>(u));
}

base::Result<Number> Number::FromText(std::string_view text) {
  const char* b = text.data();
  const char* e = b + text.size();
  const char* bad = nullptr;
  const char* end = text.empty() ? nullptr : ScanNumber(b, e, &bad, nullptr);
  if (end != e) {
    return base::Fail(fmt::format("json: invalid number text \"{}\"", text), base::kInvalid);
  }
  return FromCheckedText(std::string(text), NumberTextToDouble(text));
}

bool Number::IsInteger() const {
  if (text_.empty()) return std::isfinite(value_) && std::trunc(value_) == value_;
  return text_.find_first_of(".eE") == std::string::npos;
}

base::Result<int64_t> Number::ToInt64() const {
  if (!text_.empty()) {
    if (IsInteger()) {
      int64_t v = 0;
      auto r = std::from_chars(text_.data(), text_.data() + text_.size(), v);
      if (r.ec == std::errc() && r.ptr == text_.data() + text_.size()) return v;
      return base::Fail(fmt::format("json: number {} overflows int64", text_), base::kInvalid);
    }
    return base::Fail(fmt::format("json: number {} is not an integer", text_), base::kInvalid);
  }
  // 2^63 is exactly representable; everything below it converts exactly.
  if (IsInteger() && value_ >= -9223372036854775808.0 && value_ < 9223372036854775808.0) {
    return static_cast<int64_t>(value_);
  }
  return base::Fail(fmt::format("json: number {} is not an int64", value_), base::kInvalid);
}

base::Result<uint64_t> Number::ToUint64() const {
  if (!text_.empty()) {
    if (IsInteger()) {
      uint64_t v = 0;
      auto r = std::from_chars(text_.data(), text_.data() + text_.size(), v);
      if (r.ec == std::errc() && r.ptr == text_.data() + text_.size()) return v;
      return base::Fail(fmt::format("json: number {} overflows uint64", text_), base::kInvalid);
    }
    return base::Fail(fmt::format("json: number {} is not an integer", text_), base::kInvalid);
  }
  if (IsInteger() && value_ >= 0 && value_ < 18446744073709551616.0) {
    return static_cast<uint64_t>(value_);
  }
  return base::Fail(fmt::format("json: number {} is not a uint64", value_), base::kInvalid);
}

bool Number::operator==(const Number& o) const {
  // Integers beyond 2^53 differ though their doubles may be equal.
  constexpr double kExact = 9007199254740992.0;
  if (!text_.empty() && !o.text_.empty() && IsInteger() && o.IsInteger() &&
      (std::fabs(value_) >= kExact || std::fabs(o.value_) >= kExact)) {
    return text_ == o.text_;
  }
  if (std::isinf(value_) && std::isinf(o.value_) && !text_.empty() && !o.text_.empty()) {
    return text_ == o.text_;
  }
  return value_ == o.value_;
}

// ---- Object ----

Object::Object() = default;
Object::Object(std::initializer_list<Member> members) {
  members_.reserve(members.size());
  for (const Member& m : members) Set(m.key, m.value);
}
Object::Object(const Object& o) : members_(o.members_) { MaybeIndex(); }
Object::Object(Object&& o) noexcept : members_(std::move(o.members_)), table_(std::move(o.table_)) {}

Object Object::Adopt(std::vector<Member>&& members) {
  Object o;
  o.members_ = std::move(members);
  o.MaybeIndex();
  return o;
}
Object& Object::operator=(const Object& o) {
  if (this != &o) {
    members_ = o.members_;
    table_.reset();
    MaybeIndex();
  }
  return *this;
}
Object& Object::operator=(Object&& o) noexcept {
  if (this != &o) {
    members_ = std::move(o.members_);
    table_ = std::move(o.table_);
    o.members_.clear();
  }
  return *this;
}
Object::~Object() = default;

std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }

void Object::MaybeIndex() {
  if (members_.size() >= kIndexThreshold) Rehash();
}

void Object::Rehash() {
  size_t cap = 64;
  while (cap < members_.size() * 2) cap <<= 1;
  if (!table_) table_ = std::make_unique<std::vector<uint32_t>>();
  table_->assign(cap, 0);
  for (size_t i = 0; i < members_.size(); i++) IndexAppend(i);
}

void Object::IndexAppend(size_t i) {
  std::vector<uint32_t>& t = *table_;
  size_t mask = t.size() - 1;
  size_t h = HashKey(members_[i].key) & mask;
  while (t[h] != 0) h = (h + 1) & mask;
  t[h] = static_cast<uint32_t>(i + 1);
}

ptrdiff_t Object::IndexOf(std::string_view key) const {
  size_t n = members_.size();
  if (n < kIndexThreshold) {
    for (size_t i = 0; i < n; i++) {
      if (members_[i].key == key) return static_cast<ptrdiff_t>(i);
    }
    return -1;
  }
  if (!table_) {
    // Not indexed (an object trimmed by Erase): scan.
    for (size_t i = 0; i < n; i++) {
      if (members_[i].key == key) return static_cast<ptrdiff_t>(i);
    }
    return -1;
  }
  const std::vector<uint32_t>& t = *table_;
  size_t mask = t.size() - 1;
  for (size_t h = HashKey(key) & mask;; h = (h + 1) & mask) {
    uint32_t slot = t[h];
    if (slot == 0) return -1;
    if (members_[slot - 1].key == key) return static_cast<ptrdiff_t>(slot - 1);
  }
}

const Value* Object::Find(std::string_view key) const {
  ptrdiff_t i = IndexOf(key);
  return i < 0 ? nullptr : &members_[i].value;
}

Value* Object::Find(std::string_view key) {
  ptrdiff_t i = IndexOf(key);
  return i < 0 ? nullptr : &members_[i].value;
}

Value& Object::Set(std::string key, Value value) {
  ptrdiff_t i = IndexOf(key);
  if (i >= 0) {
    members_[i].value = std::move(value);
    return members_[i].value;
  }
  members_.push_back(Member{std::move(key), std::move(value)});
  if (table_) {
    if (members_.size() * 2 > table_->size()) Rehash();
    else IndexAppend(members_.size() - 1);
  } else {
    MaybeIndex();
  }
  return members_.back().value;
}

Value& Object::operator[](std::string_view key) {
  Value* v = Find(key);
  if (v) return *v;
  return Set(std::string(key), Value());
}

bool Object::Erase(std::string_view key) {
  ptrdiff_t i = IndexOf(key);
  if (i < 0) return false;
  members_.erase(members_.begin() + i);
  table_.reset();
  MaybeIndex();
  return true;
}

Value& Object::ValueAt(size_t i) { return members_[i].value; }

void Object::Reserve(size_t n) { members_.reserve(n); }

void Object::Clear() {
  members_.clear();
  table_.reset();
}

bool Object::operator==(const Object& o) const { return members_ == o.members_; }

// ---- Value ----

const Value& Null() {
  static const Value* null = new Value();
  return *null;
}

base::Result<bool> Value::AsBool() const {
  if (!IsBool()) return base::Fail(KindError(Kind::kBool, kind()));
  return bool_value();
}

base::Result<double> Value::AsDouble() const {
  if (!IsNumber()) return base::Fail(KindError(Kind::kNumber, kind()));
  return number().value();
}

base::Result<int64_t> Value::AsInt() const {
  if (!IsNumber()) return base::Fail(KindError(Kind::kNumber, kind()));
  return number().ToInt64();
}

base::Result<uint64_t> Value::AsUint() const {
  if (!IsNumber()) return base::Fail(KindError(Kind::kNumber, kind()));
  return number().ToUint64();
}

base::Result<std::string_view> Value::AsString() const {
  if (!IsString()) return base::Fail(KindError(Kind::kString, kind()));
  return std::string_view(string());
}

base::Result<const Array*> Value::AsArray() const {
  if (!IsArray()) return base::Fail(KindError(Kind::kArray, kind()));
  return &array();
}

base::Result<const Object*> Value::AsObject() const {
  if (!IsObject()) return base::Fail(KindError(Kind::kObject, kind()));
  return &object();
}

bool Value::BoolOr(bool def) const { return IsBool() ? bool_value() : def; }

double Value::DoubleOr(double def) const { return IsNumber() ? number().value() : def; }

int64_t Value::IntOr(int64_t def) const {
  if (!IsNumber()) return def;
  auto r = number().ToInt64();
  return r ? *r : def;
}

std::string_view Value::StringOr(std::string_view def) const {
  return IsString() ? std::string_view(string()) : def;
}

const Value* Value::Find(std::string_view key) const {
  return IsObject() ? object().Find(key) : nullptr;
}

Value* Value::Find(std::string_view key) { return IsObject() ? object().Find(key) : nullptr; }

const Value& Value::operator[](std::string_view key) const {
  const Value* v = Find(key);
  return v ? *v : Null();
}

const Value& Value::operator[](size_t i) const {
  if (!IsArray() || i >= array().size()) return Null();
  return array()[i];
}

Value& Value::GetOrAdd(std::string_view key) {
  if (IsNull()) v_ = Object();
  return object()[key];
}

size_t Value::size() const {
  if (IsArray()) return array().size();
  if (IsObject()) return object().size();
  return 0;
}

Value& Value::Set(std::string key, Value v) {
  if (IsNull()) v_ = Object();
  object().Set(std::move(key), std::move(v));
  return *this;
}

Value& Value::Append(Value v) {
  if (IsNull()) v_ = Array();
  array().push_back(std::move(v));
  return *this;
}

}  // namespace json
