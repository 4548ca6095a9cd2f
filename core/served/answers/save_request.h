// The pieces of a served page's save that other page routes share: the
// body limit and its 413 page, the JSON content-type test, the user-driven
// and Save-ID headers, and the conflict of a page's If-Match.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "lib/http/request.h"

namespace fernwick::servedfront {

// The largest page a save takes (20 MiB).
inline constexpr size_t kMaxSaveBytes = 20971520;
// The longest Save-ID kept, in UTF-16 code units.
inline constexpr size_t kMaxSaveIDUnits = 128;
// The page sent with a 413: ten lines, 144 bytes.
inline constexpr std::string_view kPayloadTooLargePage =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Error</title>\n</head>\n"
    "<body>\n<pre>Payload Too Large</pre>\n</body>\n</html>\n";
inline constexpr std::string_view kTokenMismatch = "Save token does not match this document.";
inline constexpr std::string_view kNotUTF8 = "The page is not valid UTF-8, so it was not saved.";

// Whether a Content-Type names JSON: its media type, trimmed and
// lower-cased, is "application/json" or ends in "+json".
bool IsJSONContentType(std::string_view content_type);
// Whether a person's action caused the save, and whether the request said
// (Save-Trigger first, else X-Corvanta-User-Driven).
std::pair<bool, bool> UserDrivenFromHeader(const http::Request& r);
// The Save-ID when it has at most 128 UTF-16 code units (a character above
// U+FFFF counts two, an invalid byte one); else empty.
std::string SaveIDHeader(const http::Request& r);
// The page address a request names: Document-URL, else Page-URL.
std::string DocumentURLHeader(const http::Request& r);

// An If-Match that the document no longer satisfies: 412 with the current
// tag, or 500 when the document could not be read.
struct SaveConflict {
  int status = 412;
  std::string etag;
  std::string changed_by;  // "another-tab" or empty
  std::string save_id;     // the id saved with the current state, or empty
};

}  // namespace fernwick::servedfront
