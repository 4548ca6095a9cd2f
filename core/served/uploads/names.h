// Names of a served folder's uploads: the cleaned upload name and its two
// parts, the assets folder of a document, the candidate names of stored
// content and the escaping of one address segment.
//
// A document's uploads live in "uploads/assets-<slug>/", the slug made from
// the document's file name ("Notes/Trip Plan.html" gives assets-trip-plan;
// an empty slug is "document"). A stored upload is named base, "-", a
// prefix of 6 to 32 lower-case hexadecimal digits of its content's SHA-256
// and the extension: "photo-1a2b3c.png".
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

// "assets-" and the slug of a document path's last segment (see the file
// comment).
std::string AssetsFolderName(std::string_view doc_path);

// The candidate name: base, "-", the first n digits of hex, ext.
std::string CandidateName(std::string_view base, std::string_view hex, size_t n, std::string_view ext);

// Every byte other than A-Z a-z 0-9 - _ . ~ as "%" and two upper-case
// hexadecimal digits.
std::string StrictSegment(std::string_view segment);

// The refusal code of an upload answer's status: "bad-request" (400),
// "forbidden" (403), "not-found" (404), "conflict" (409), "too-large"
// (413), "unsupported-type" (415), else "error".
std::string_view RefusalCode(int status);

}  // namespace fernwick::servedupload
