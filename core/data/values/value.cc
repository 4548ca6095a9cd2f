#include "core/data/values/value.h"

#include <algorithm>
#include <cmath>

#include "lib/json/writer.h"

namespace fernwick::dataapi {

namespace {

constexpr size_t kLookupFrom = 32;

}  // namespace

bool IsArrayIndex(std::string_view key) {
  if (key.empty() || key.size() > 10) return false;
  if (key == "0") return true;
  if (key[0] == '0') return false;
  uint64_t n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n < 4294967295ULL;
}

Object::Object() = default;
Object::Object(const Object& o) : members_(o.members_), index_keys_(o.index_keys_) { IndexKeys(); }
Object::Object(Object&& o) noexcept = default;
Object& Object::operator=(const Object& o) {
  if (this != &o) {
    members_ = o.members_;
    index_keys_ = o.index_keys_;
    lookup_.reset();
    IndexKeys();
  }
  return *this;
}
Object& Object::operator=(Object&& o) noexcept = default;
Object::~Object() = default;

void Object::IndexKeys() {
  if (lookup_ || members_.size() < kLookupFrom) return;
  lookup_ = std::make_unique<std::unordered_map<std::string, size_t>>();
  lookup_->reserve(members_.size() * 2);
  for (size_t i = 0; i < members_.size(); i++) lookup_->emplace(members_[i].key, i);
}

ptrdiff_t Object::IndexOf(std::string_view key) const {
  if (!lookup_) {
    for (size_t i = 0; i < members_.size(); i++) {
      if (members_[i].key == key) return static_cast<ptrdiff_t>(i);
    }
    return -1;
  }
  auto it = lookup_->find(std::string(key));
  return it == lookup_->end() ? -1 : static_cast<ptrdiff_t>(it->second);
}

void Object::Set(std::string_view key, Value v) {
  if (key == kProtoKey) return;
  Define(key, std::move(v));
}

void Object::Define(std::string_view key, Value v) {
  ptrdiff_t i = IndexOf(key);
  if (i >= 0) {
    members_[static_cast<size_t>(i)].value = std::move(v);
    return;
  }
  members_.push_back(Member{std::string(key), std::move(v)});
  if (IsArrayIndex(key)) index_keys_++;
  if (lookup_) lookup_->emplace(members_.back().key, members_.size() - 1);
  IndexKeys();
}

void Object::Append(std::string_view key, Value v) { *AppendNull(key) = std::move(v); }

Value* Object::AppendNull(std::string_view key) {
  Member& m = members_.emplace_back();
  m.key.assign(key);
  if (IsArrayIndex(key)) index_keys_++;
  if (lookup_) lookup_->emplace(m.key, members_.size() - 1);
  IndexKeys();
  return &m.value;
}

const Value* Object::Get(std::string_view key) const {
  ptrdiff_t i = IndexOf(key);
  return i < 0 ? nullptr : &members_[static_cast<size_t>(i)].value;
}

Value* Object::Get(std::string_view key) {
  ptrdiff_t i = IndexOf(key);
  return i < 0 ? nullptr : &members_[static_cast<size_t>(i)].value;
}

bool Object::Remove(std::string_view key) {
  ptrdiff_t i = IndexOf(key);
  if (i < 0) return false;
  if (IsArrayIndex(key)) index_keys_--;
  members_.erase(members_.begin() + i);
  lookup_.reset();
  IndexKeys();
  return true;
}

std::vector<size_t> Object::Order() const {
  std::vector<size_t> order(members_.size());
  if (index_keys_ == 0) {
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    return order;
  }
  std::vector<std::pair<uint64_t, size_t>> idx;
  idx.reserve(index_keys_);
  size_t out = index_keys_;
  for (size_t i = 0; i < members_.size(); i++) {
    const std::string& k = members_[i].key;
    if (IsArrayIndex(k)) {
      idx.emplace_back(std::stoull(k), i);
    } else {
      order[out++] = i;
    }
  }
  std::sort(idx.begin(), idx.end());
  for (size_t i = 0; i < idx.size(); i++) order[i] = idx[i].second;
  return order;
}

std::vector<std::string> Object::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(members_.size());
  for (size_t i : Order()) keys.push_back(members_[i].key);
  return keys;
}

bool Object::operator==(const Object& o) const { return members_ == o.members_; }

bool Value::SharesWith(const Value& o) const {
  if (v_.index() != o.v_.index()) return false;
  if (IsList()) return std::get<std::shared_ptr<List>>(v_) == std::get<std::shared_ptr<List>>(o.v_);
  if (IsObject()) return std::get<std::shared_ptr<Object>>(v_) == std::get<std::shared_ptr<Object>>(o.v_);
  return false;
}

bool Value::operator==(const Value& o) const {
  if (v_.index() != o.v_.index()) return false;
  switch (kind()) {
    case Kind::kList:
      return SharesWith(o) || list() == o.list();
    case Kind::kObject:
      return SharesWith(o) || object() == o.object();
    default:
      return v_ == o.v_;
  }
}

Value::Value(int64_t i) : v_(Number{static_cast<double>(i), std::to_string(i)}) {}

Value Value::NumberText(std::string text, double value) {
  Value v;
  v.v_ = Number{value, std::move(text)};
  return v;
}

const Value& MissingValue() {
  static const Value missing = Value::MakeMissing();
  return missing;
}

namespace {

// Numbers as a page's script prints them: -0 as "0"; NaN and infinities are
// refused with the JSON writer's error.
base::Status AppendNumber(std::string* out, const Number& n) {
  if (!n.text.empty()) {
    out->append(n.text);
    return base::Ok();
  }
  if (n.value == 0) {
    out->push_back('0');
    return base::Ok();
  }
  return json::AppendDouble(out, n.value, json::Style::kGo);
}

}  // namespace

base::Status MarshalTo(std::string* out, const Value& v, bool escape_html) {
  switch (v.kind()) {
    case Value::Kind::kNull:
    case Value::Kind::kMissing:
      out->append("null");
      return base::Ok();
    case Value::Kind::kBool:
      out->append(v.flag() ? "true" : "false");
      return base::Ok();
    case Value::Kind::kNumber:
      return AppendNumber(out, v.number());
    case Value::Kind::kText:
      json::AppendQuoted(out, v.text(), json::Style::kGo, escape_html);
      return base::Ok();
    case Value::Kind::kList: {
      out->push_back('[');
      bool first = true;
      for (const Value& item : v.list()) {
        if (!first) out->push_back(',');
        first = false;
        TRY(MarshalTo(out, item, escape_html));
      }
      out->push_back(']');
      return base::Ok();
    }
    case Value::Kind::kObject: {
      const Object& o = v.object();
      out->push_back('{');
      bool first = true;
      for (size_t i : o.InOrder()) {
        const Member& m = o.Members()[i];
        if (!first) out->push_back(',');
        first = false;
        json::AppendQuoted(out, m.key, json::Style::kGo, escape_html);
        out->push_back(':');
        TRY(MarshalTo(out, m.value, escape_html));
      }
      out->push_back('}');
      return base::Ok();
    }
  }
  return base::Ok();
}

base::Result<std::string> Marshal(const Value& v) {
  std::string out;
  TRY(MarshalTo(&out, v));
  return out;
}

std::string JsString(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kMissing:
      return "undefined";
    case Value::Kind::kBool:
      return v.flag() ? "true" : "false";
    case Value::Kind::kNumber: {
      const Number& n = v.number();
      if (!n.text.empty()) return n.text;
      return json::ScriptNumberText(n.value);
    }
    case Value::Kind::kText:
      return v.text();
    case Value::Kind::kList: {
      std::string out;
      bool first = true;
      for (const Value& item : v.list()) {
        if (!first) out.push_back(',');
        first = false;
        if (!item.IsNull() && !item.IsMissing()) out += JsString(item);
      }
      return out;
    }
    case Value::Kind::kObject:
      return "[object Object]";
  }
  return {};
}

}  // namespace fernwick::dataapi
