// The file sender of a served folder: a file's answer with Express's
// headers, preconditions and single byte ranges.
//
// Headers set unless already set: Accept-Ranges "bytes", Cache-Control
// "public, max-age=0", Last-Modified (whole seconds) and the file's weak
// tag. A failed If-Match / If-Unmodified-Since answers 412, a fresh
// conditional read 304 without body, a Range whose pieces all lie past the
// end 416 with Content-Range "bytes */SIZE"; 412, 416 and a failed read
// answer the text "Internal server error". Ranges that merge into exactly
// one give 206; a malformed header, several separate ranges or a stale
// If-Range send the whole file with 200.
//
// The body is never held in memory: a file on disk is sent from its open
// descriptor (sendfile, or bounded pieces through the writer), so an answer
// costs the same for a 4 GiB file as for a small one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/served/answers/answers.h"

namespace fernwick::servedfront {

// What the sender needs of a file.
struct FileFacts {
  int64_t size = 0;
  SysTime mod_time{};
  // Its tag and Last-Modified when already written; empty: made from size
  // and mod_time.
  std::string_view etag;
  std::string_view last_modified;
};

// Where the bytes come from: an open descriptor (stays the caller's), or
// bytes in memory when fd is -1: an embedded file, or bytes that stay as
// they are while owner lives (sent without a copy).
struct FileBody {
  int fd = -1;
  std::string_view bytes;
  std::shared_ptr<const void> owner;
};

// One inclusive byte range.
struct ByteRange {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

inline constexpr int kRangesUnsatisfiable = -1;
inline constexpr int kRangesMalformed = -2;

// Answers r with the file (see the file comment); content_type is set when
// no Content-Type is set and it is not empty.
void SendFileFrom(http::ResponseWriter& w, const http::Request& r, const FileFacts& file, std::string_view content_type,
                  const FileBody& body);
// The sender's failure answer: the current type with "charset=utf-8" and
// the text "Internal server error" with status.
void FileFailure(http::ResponseWriter& w, const http::Request& r, int status);
// The type cut at its first ";" and trimmed ("text/html" when empty), with
// "; charset=" and charset.
std::string WithCharset(std::string_view type, std::string_view charset);

// The ranges of a Range header against size, combined, and a code: their
// count, kRangesUnsatisfiable or kRangesMalformed.
std::pair<std::vector<ByteRange>, int> ParseRanges(int64_t size, std::string_view header);
// Ranges merged where they overlap or touch, in the order they were asked.
std::vector<ByteRange> CombineRanges(const std::vector<ByteRange>& ranges);
// A leading run of decimal digits after trimming; none without digits or
// beyond the signed 64-bit range.
std::optional<int64_t> JsParseInt(std::string_view text);

}  // namespace fernwick::servedfront
