// Names of the uploads library: the assets folder of a document, the parts
// of an uploaded file's name, the keyed digest that names stored content
// and the escaping of one address segment.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace fernwick::uploads {

// The longest name one directory entry holds, and the longest extension
// kept apart from the stem.
inline constexpr size_t kMaxNameBytes = 255;
inline constexpr size_t kMaxExtension = 32;

// An uploaded name split for storing: "C:\Photos\Beach.JPG" gives
// ("Beach", ".JPG"); ".env" gives ("env", ""); "" gives ("file", "").
// An extension longer than kMaxExtension stays in the stem, and the stem is
// trimmed at a character's start so that its stored name (StoredName with
// 64 digits) fits in kMaxNameBytes.
struct SplitName {
  std::string stem;
  std::string ext;  // with its ".", in its own letter case; "" when none
};
SplitName SplitUploadName(std::string_view name);

// Whether ext (with its ".") names a document: ".fernwick", ".html",
// ".htm" or ".xhtml" in any letter case.
bool IsDocumentExtension(std::string_view ext);

// The library folder of a document's uploads: "Trip Plan (2024).html"
// gives "assets-trip-plan-2024", "Über.fernwick" gives "assets-ber".
std::string AssetsFolderName(std::string_view abs_path);

// The assets folder beside a document, names kept as they are:
// "/d/Trip Plan.html" gives ("/d/assets-Trip Plan", "assets-Trip Plan").
std::pair<std::string, std::string> AssetsDirFor(std::string_view doc_path);

// HMAC-SHA256 under key over folder, one NUL and content, in lower-case hex.
std::string UploadDigest(std::string_view key, std::string_view folder, std::string_view content);

// The stored name: stem, "-", the first n digits of digest, ext.
std::string StoredName(std::string_view stem, std::string_view digest, size_t n, std::string_view ext);

// text escaped for one address path segment: every byte other than
// A-Z a-z 0-9 - . _ ~ becomes "%" and two upper-case hex digits.
std::string HostPathSegment(std::string_view text);

}  // namespace fernwick::uploads
