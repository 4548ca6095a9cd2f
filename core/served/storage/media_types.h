// Media types of served files by extension, and the extension sets of the
// served-folder front.
//
// The table holds 1,069 extensions (lower case, no dot) with one media type
// each, the values web servers commonly send (the table Express 4 serves
// by), kept in media_types_table.cc. A file is looked up by the lower-cased
// text after the last ".", "/" or "\" of its name (the whole name when it
// has none); an extension outside the table is "application/octet-stream". Text types, JavaScript and JSON are
// sent with "; charset=UTF-8".
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace fernwick::served {

inline constexpr std::string_view kOctetStream = "application/octet-stream";

struct MediaTypeRow {
  std::string_view ext;
  std::string_view type;
};

// Every row, in ascending order of extension.
std::span<const MediaTypeRow> MediaTypeTable();
// The media type of a file name (see the file comment).
std::string_view MediaTypeOf(std::string_view name);
// The Content-Type header value of a media type (charset added where due).
std::string ContentTypeOf(std::string_view type);

// Extension sets; ext is compared with its dot after lower-casing.
// Markup a browser would run as a page (14).
bool IsActiveMarkupExt(std::string_view ext);
// Files the dispatcher renders as a page (7).
bool IsRenderedPageExt(std::string_view ext);
// Files refused as uploads: the active markup and scripts (18).
bool IsRefusedUploadExt(std::string_view ext);

}  // namespace fernwick::served
