// Tests of the data interface: values written as strict JSON, and the data a
// page reads back, as compact JSON text.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/dataapi/read_document.h"
#include "core/dataapi/strict_json.h"

namespace fernwick::dataapi {

// The value of text, which must be strict JSON (a test failure otherwise).
inline Value J(std::string_view text) {
  auto v = ParseStrict(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Value());
}

// The data page reads as, as compact JSON; "" (and a test failure) when the
// page cannot be read.
inline std::string Read(const std::string& page) {
  auto r = ReadDocument(page);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? Marshal(r->Data).value_or("") : "";
}

}  // namespace fernwick::dataapi
