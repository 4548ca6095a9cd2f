// Tests of the data interface: values written as strict JSON, and the data a
// page reads back, as compact JSON text.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/data/rules/read_document.h"
#include "core/data/values/strict_json.h"

namespace fernwick::dataapi {

// The value of text, which must be strict JSON (a test failure otherwise).
inline Value J(std::string_view text) {
  auto v = ParseStrict(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Value());
}

// The value as compact JSON ("<unwritable>" when it cannot be written).
inline std::string Json(const Value& v) { return Marshal(v).value_or("<unwritable>"); }

// s with the first from replaced by to (a test failure when s lacks from).
inline std::string Replace(std::string s, std::string_view from, std::string_view to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The data page reads as, as compact JSON; "" (and a test failure) when the
// page cannot be read.
inline std::string Read(const std::string& page) {
  auto r = ReadDocument(page);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? Marshal(r->Data).value_or("") : "";
}

}  // namespace fernwick::dataapi
