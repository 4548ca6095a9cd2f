// Reading the members of a browser driver's one JSON answer in tests.
#pragma once

#include <string>

#include "lib/json/value.h"

namespace fernwick::testing {

// A member as text; a missing member reads as a text that says so.
inline std::string S(const json::Object& o, const char* key) {
  const json::Value* v = o.Find(key);
  return v ? std::string(v->StringOr("<not text>")) : std::string("<missing ") + key + ">";
}
inline bool B(const json::Object& o, const char* key) {
  const json::Value* v = o.Find(key);
  return v && v->BoolOr(false);
}
inline double N(const json::Object& o, const char* key) {
  const json::Value* v = o.Find(key);
  return v ? v->DoubleOr(-1) : -1;
}

}  // namespace fernwick::testing
