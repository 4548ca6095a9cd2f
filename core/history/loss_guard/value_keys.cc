#include "core/history/loss_guard/value_keys.h"

namespace fernwick::dataguard {

using dataapi::Value;

namespace {

// True when key is a list position as scripts write it ("0", "12"; no
// leading zero), set in *out.
bool ArrayIndexKey(std::string_view key, size_t* out) {
  if (key.empty() || key.size() > 18) return false;
  if (key.size() > 1 && key[0] == '0') return false;
  size_t n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  *out = n;
  return true;
}

}  // namespace

std::vector<std::string> ObjectKeyList(const Value& v) {
  if (v.IsObject()) return v.object().Keys();
  std::vector<std::string> out;
  if (v.IsList()) {
    for (size_t i = 0; i < v.list().size(); ++i) out.push_back(std::to_string(i));
  }
  return out;
}

const Value& ObjectLookup(const Value& v, std::string_view key) {
  if (v.IsObject()) {
    const Value* x = v.object().Get(key);
    return x ? *x : dataapi::MissingValue();
  }
  size_t i = 0;
  if (v.IsList() && ArrayIndexKey(key, &i) && i < v.list().size()) return v.list()[i];
  return dataapi::MissingValue();
}

}  // namespace fernwick::dataguard
