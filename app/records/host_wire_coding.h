// The one reader and writer of the shell interface's documents: the strict
// coding of app/coding (exact keys, unknown keys ignored at every depth,
// required and optional members, failures that name their kind and path)
// with its date rule (app/coding/date.h). A document that breaks any rule
// fails as a whole; no partly filled record is ever made.
#pragma once

#include <string>
#include <string_view>

#include "app/coding/document.h"
#include "lib/base/error.h"

namespace fernwick::app::records {

struct HostWireCoding {
  // Reads text as one T.
  template <class T>
  static base::Result<T> Decode(std::string_view text) {
    return coding::DecodeDocument<T>(text);
  }
  // Writes v as one compact JSON document, keys in the record's order.
  template <class T>
  static std::string Encode(const T& v) {
    return coding::EncodeDocument(v);
  }
};

}  // namespace fernwick::app::records
