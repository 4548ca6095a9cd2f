// One page grant: the person's standing answer about a page that asked to
// run commands, who owned the page then, and which commands it has run.
//
// JSON keys in field order: "id", "path", "name", "answer", "owner",
// "typed" (left out when false), "mark" (left out when empty), "at",
// "code" (left out when empty), "edited" (left out when false), "ran" (left
// out when empty). Known keys are matched without regard to case; other
// keys are kept and written back, and a row with kept keys is written with
// its keys sorted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/shared/json_extras/record_extra.h"
#include "lib/json/decode.h"
#include "lib/json/value.h"

namespace fernwick::pagegrants {

struct Row {
  std::string id;      // IDFor(path), always recomputed by the store
  std::string path;    // compared byte for byte
  std::string name;    // the last element of path
  std::string answer;  // "allow" or "never"
  std::string owner;   // "yours" or "elsewhere"
  bool typed = false;
  std::string mark;
  std::string at;      // RFC 3339
  std::string code;    // code identity at the last recorded run
  bool edited = false;
  std::vector<std::string> ran;  // commands run, oldest first, at most 50
  jsonkeep::Extra extra;
};

// "page-" and the first 16 hexadecimal digits of the SHA-256 of path.
std::string IDFor(std::string_view path);

base::Status FromJson(const json::Value& v, Row* r, const json::DecodeOptions& o);
json::Value ToJson(const Row& r);

// Whether an entry of the file is a usable row (and the row when it is).
bool Usable(const json::Value& entry, Row* row);

}  // namespace fernwick::pagegrants
