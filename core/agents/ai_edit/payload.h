// What a page sends for an AI edit of one element, and what comes back.
//
// Payload keys: "id", "editId", "tag", "elementHTML", "comment", "quote",
// "selection" ({"start","end"} integers), "contextRefs" (strings), "page"
// (boolean); unknown keys are ignored. Result keys, in this order: "html",
// "model", "stopReason".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::aiedit {

struct Selection {
  int64_t start = 0;
  int64_t end = 0;
};

struct Payload {
  std::string id;
  std::string edit_id;
  std::string tag;
  std::string element_html;
  std::string comment;
  std::string quote;
  std::optional<Selection> selection;
  std::vector<std::string> context_refs;
  bool page = false;
};

struct Result {
  std::string html;
  std::string model;
  std::string stop_reason;
};

// Reads a payload from JSON text; fails on text that is not a JSON object
// or members of the wrong kind (an empty text fails too).
base::Result<Payload> DecodePayload(std::string_view json);

// The result as compact JSON with "<", ">" and "&" left as they are.
std::string EncodeResult(const Result& r);

}  // namespace fernwick::aiedit
