#include "app/coding/decode.h"

namespace fernwick::app::coding {
namespace detail {

base::Error Mismatch(std::string_view what, const json::Value& v, const Path& at) {
  return MakeFailure(Failure::kTypeMismatch, at, fmt::format("expected {}, found {}", what, json::KindName(v.kind())));
}

base::Result<std::string> DecodeText(const json::Value& v, const Path& at) {
  if (!v.IsString()) return std::unexpected(Mismatch("text", v, at));
  return v.string();
}

base::Result<int64_t> DecodeInt(const json::Value& v, const Path& at) {
  if (!v.IsNumber()) return std::unexpected(Mismatch("a whole number", v, at));
  const json::Number& n = v.number();
  // Only an integer literal counts: a fraction, an exponent or a value
  // outside the signed 64-bit range does not fit.
  if (n.IsInteger()) {
    auto i = n.ToInt64();
    if (i) return *i;
  }
  return Fail(Failure::kDataCorrupted, at,
              fmt::format("number {} does not fit a signed 64-bit whole number",
                          n.has_text() ? n.text() : fmt::format("{}", n.value())));
}

base::Result<bool> DecodeBool(const json::Value& v, const Path& at) {
  if (!v.IsBool()) return std::unexpected(Mismatch("true or false", v, at));
  return v.bool_value();
}

base::Error NoSuchCase(std::string_view text, const Path& at) {
  return MakeFailure(Failure::kDataCorrupted, at, fmt::format("\"{}\" names no case", text));
}

}  // namespace detail

base::Result<const json::Object*> DecodeObject(const json::Value& v, const Path& at) {
  if (v.IsNull()) return Fail(Failure::kValueNotFound, at, "expected an object, found null");
  if (!v.IsObject()) return std::unexpected(detail::Mismatch("an object", v, at));
  return &v.object();
}

base::Result<size_t> OneCaseKey(const json::Object& o, std::span<const std::string_view> cases,
                                const Path& at) {
  size_t found = 0;
  size_t which = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (o.Contains(cases[i])) {
      ++found;
      which = i;
    }
  }
  if (found != 1) return Fail(Failure::kTypeMismatch, at, "Invalid number of keys found, expected one.");
  return which;
}

}  // namespace fernwick::app::coding
