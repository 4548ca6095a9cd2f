// Names of a served folder's uploads: the cleaned upload name, its two
// parts, and the refusal codes of upload answers.
//
// A document's uploads live in "uploads/" and the document's assets folder
// (uploads::AssetsFolderName: "Notes/Trip Plan.html" gives
// assets-trip-plan). A stored upload is named base, "-", a prefix of 6 to
// 32 lower-case hexadecimal digits of its content's SHA-256 and the
// extension (uploads::StoredName): "photo-1a2b3c.png"; addresses escape
// each segment with uploads::HostPathSegment.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace fernwick::servedupload {

// The shortest and longest digest prefixes a stored name carries, in
// steps of two (14 candidates).
inline constexpr size_t kFirstDigits = 6;
inline constexpr size_t kLastDigits = 32;

// The upload name cleaned: empty becomes "file"; only what follows the last
// "/" is kept; NUL, < > : " | ? * and the control characters 0x01-0x1F are
// removed, then leading dots. A backslash stays (the path check refuses it).
std::string NormalizeUploadName(std::string_view name);

// A cleaned name split at its last "." into base and extension (with its
// dot); no dot, no extension; an empty base becomes "file".
std::pair<std::string, std::string> SplitUploadName(std::string_view name);

// The refusal code of an upload answer's status: "bad-request" (400),
// "forbidden" (403), "not-found" (404), "conflict" (409), "too-large"
// (413), "unsupported-type" (415), else "error".
std::string_view RefusalCode(int status);

}  // namespace fernwick::servedupload
