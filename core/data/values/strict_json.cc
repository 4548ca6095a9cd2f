#include "core/data/values/strict_json.h"

#include <fmt/format.h>

#include "core/data/values/errors.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::dataapi {

namespace {

base::Error TooDeep() { return base::Error(fmt::format("rules nested deeper than {} levels", kMaxValueDepth)); }

// Converts a read JSON value; false when a value lies deeper than the limit.
bool Convert(json::Value&& in, int depth, Value* out) {
  if (depth > kMaxValueDepth) return false;
  switch (in.kind()) {
    case json::Kind::kNull:
      *out = Value();
      return true;
    case json::Kind::kBool:
      *out = Value(in.bool_value());
      return true;
    case json::Kind::kNumber:
      *out = Value(in.number().value());
      return true;
    case json::Kind::kString:
      *out = Value(std::move(in.string()));
      return true;
    case json::Kind::kArray: {
      List list;
      list.reserve(in.array().size());
      for (json::Value& item : in.array()) {
        list.emplace_back();
        if (!Convert(std::move(item), depth + 1, &list.back())) return false;
      }
      *out = Value(std::move(list));
      return true;
    }
    case json::Kind::kObject: {
      Object obj;
      json::Object& src = in.object();
      for (size_t i = 0; i < src.size(); i++) {
        Value v;
        if (!Convert(std::move(src.ValueAt(i)), depth + 1, &v)) return false;
        obj.Define(src.members()[i].key, std::move(v));
      }
      *out = Value(std::move(obj));
      return true;
    }
  }
  return true;
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

base::Result<Value> DecodeValue(std::string_view text) {
  json::ReadOptions opts;
  // One more container level than the limit is read, so that a scalar at
  // the deepest level is told apart from a container there.
  opts.max_depth = kMaxValueDepth + 1;
  json::ReadInfo info;
  auto read = json::ReadPrefix(text, opts, &info);
  if (!read) {
    if (read.error().code() == base::kTooLarge) return base::Fail(TooDeep());
    std::string msg = read.error().message();
    if (base::HasPrefix(msg, "json: ")) msg.erase(0, 6);
    return base::Fail(base::Error(std::move(msg), read.error().code()));
  }
  for (size_t i = info.offset; i < text.size(); i++) {
    if (!IsJsonSpace(text[i])) return base::Fail("unexpected trailing content", base::kInvalid);
  }
  Value out;
  if (!Convert(std::move(*read), 0, &out)) return base::Fail(TooDeep());
  return out;
}

base::Result<Value> ParseStrict(std::string_view text) {
  auto v = DecodeValue(text);
  if (!v) return base::Fail(RulesParseErrorWrapping("Invalid strict JSON", std::move(v).error()));
  return v;
}

}  // namespace fernwick::dataapi
