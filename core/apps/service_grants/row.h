// One standing answer of the service grants store and its JSON form.
//
// A row in the file is an object {"id", "serviceId", "serviceName",
// "callerOrigin", "callerLabel", "answer", "mark" (left out when empty),
// "recursive" (left out when false), "at"}; keys it does not define travel
// with it and are written back (then every key in ascending order). The id
// is never chosen: it is "svcg-" and the first 16 hex digits of the SHA-256
// of the service id, one zero byte and the caller origin.
#pragma once

#include <string>
#include <string_view>

#include "core/shared/json_extras/record_extra.h"
#include "lib/base/error.h"
#include "lib/json/decode.h"
#include "lib/json/value.h"

namespace fernwick::svcgrants {

inline constexpr std::string_view kAllow = "allow";
inline constexpr std::string_view kNever = "never";
// Caller origins: a page, a folder of pages, an installed app.
inline constexpr std::string_view kFileOrigin = "file:";
inline constexpr std::string_view kFolderOrigin = "folder:";
inline constexpr std::string_view kAppOrigin = "app:";

struct Row {
  std::string id;
  std::string service_id;     // install id of the app that provides the service
  std::string service_name;   // as shown to the person
  std::string caller_origin;  // "file:" + page path, "folder:" + folder path, "app:" + install id
  std::string caller_label;   // as shown to the person
  std::string answer;         // "allow" or "never"
  std::string mark;           // the caller's own marker, may be empty
  bool recursive = false;     // a folder row that covers subfolders too
  std::string at;             // when answered, as the caller wrote it
  jsonkeep::Extra extra;      // keys of the row object this record does not define
};

// The row id of a service and caller origin.
std::string IDFor(std::string_view service_id, std::string_view caller_origin);

// Decodes a row object (its extra keys into row->extra).
base::Status FromJson(const json::Value& v, Row* row, const json::DecodeOptions& o = {});
// The row object as the file holds it.
json::Value ToJson(const Row& row);

// Whether a decoded row may load: both keys set, its id the derived one,
// and an answer of exactly "allow" or "never".
bool Loadable(const Row& row);

}  // namespace fernwick::svcgrants
