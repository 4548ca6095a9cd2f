// Helpers for the dataguard tests: data values from JSON text.
#pragma once

#include <string_view>

#include <gtest/gtest.h>

#include "core/data/values/strict_json.h"
#include "core/data/values/value.h"

namespace fernwick::dataguard {

// The value of JSON text; a test fails on bad text.
inline dataapi::Value J(std::string_view text) {
  auto v = dataapi::DecodeValue(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : dataapi::Value();
}

}  // namespace fernwick::dataguard
