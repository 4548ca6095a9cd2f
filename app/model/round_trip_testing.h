// Checks shared by the value model's tests: a value written as JSON and read
// back is equal to itself, the text holds no null anywhere, null and
// unknown keys read as if absent, and reading a text names its failure.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/coding/document.h"
#include "app/coding/failure.h"

namespace fernwick::app::model::checks {

// True when v holds a null at any depth.
inline bool HoldsNull(const json::Value& v) {
  if (v.IsNull()) return true;
  if (v.IsArray()) {
    for (const json::Value& e : v.array()) {
      if (HoldsNull(e)) return true;
    }
  }
  if (v.IsObject()) {
    for (const json::Member& m : v.object()) {
      if (HoldsNull(m.value)) return true;
    }
  }
  return false;
}

// The keys of the object v, in order.
inline std::vector<std::string> KeysOf(const json::Value& v) {
  std::vector<std::string> out;
  if (!v.IsObject()) return out;
  for (const json::Member& m : v.object()) out.push_back(m.key);
  return out;
}

// Writes v, reads it back, and expects an equal value and no null in the
// text. Then reads it again with every key in `absent_keys` set to null and
// unknown keys added at the top and inside every nested object (except the
// values under `map_keys`, whose every key is an entry), and expects the
// same value.
template <class T>
void ExpectRoundTrip(const T& v, const std::vector<std::string_view>& absent_keys = {},
                     const std::vector<std::string_view>& map_keys = {}) {
  json::Value written = coding::Encode(v);
  EXPECT_FALSE(HoldsNull(written)) << coding::WriteDocument(written);
  std::string text = coding::WriteDocument(written);
  auto back = coding::DecodeDocument<T>(text);
  ASSERT_TRUE(back) << back.error().message() << "\n" << text;
  EXPECT_TRUE(*back == v) << text;

  json::Value padded = written;
  for (std::string_view k : absent_keys) {
    ASSERT_FALSE(padded.object().Contains(k)) << k << " is present in " << text;
    padded.object().Set(std::string(k), json::Value());
  }
  struct Pad {
    static void Into(json::Value& x, const std::vector<std::string_view>& maps) {
      if (x.IsObject()) {
        for (size_t i = 0; i < x.object().size(); ++i) {
          bool is_map = false;
          for (std::string_view m : maps) is_map = is_map || x.object().members()[i].key == m;
          if (!is_map) Into(x.object().ValueAt(i), maps);
        }
        x.object().Set("unknownKeyOfALaterCore", json::Value(json::Object{{"deep", json::Value(1)}}));
      } else if (x.IsArray()) {
        for (json::Value& e : x.array()) Into(e, maps);
      }
    }
  };
  Pad::Into(padded, map_keys);
  auto again = coding::Decode<T>(padded, coding::Path());
  ASSERT_TRUE(again) << again.error().message() << "\n" << coding::WriteDocument(padded);
  EXPECT_TRUE(*again == v) << coding::WriteDocument(padded);
}

// Reads text as a T and expects a failure of kind f whose text names `path`
// (empty for the top level) and, when given, ends with `description`.
template <class T>
void ExpectReadFails(std::string_view text, coding::Failure f, std::string_view path,
                     std::string_view description = {}) {
  auto v = coding::DecodeDocument<T>(text);
  ASSERT_FALSE(v) << text;
  EXPECT_EQ(coding::FailureOf(v.error()), f) << v.error().message();
  std::string where = path.empty() ? "the top level" : std::string(path);
  EXPECT_NE(v.error().message().find(" at " + where + ": "), std::string::npos) << v.error().message();
  if (!description.empty()) {
    EXPECT_TRUE(v.error().message().ends_with(description)) << v.error().message();
  }
}

// Reads text as a T and expects success; nothing when it fails.
template <class T>
std::optional<T> MustRead(std::string_view text) {
  auto v = coding::DecodeDocument<T>(text);
  EXPECT_TRUE(v) << (v ? "" : v.error().message()) << "\n" << text;
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace fernwick::app::model::checks
