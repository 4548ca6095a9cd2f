// Reading the file of an upload from a multipart/form-data body.
//
// The first part named "file" whose Content-Disposition carries a
// "filename" parameter is the upload; its bytes go to a sink as they arrive,
// never held whole: in pieces of up to 2 MiB, each hashed on one thread of
// the reader's own and handed to the sink on another while the next pieces
// are read from the body (a few of them at most wait for the two). At most
// the limit plus one byte is read, to tell a longer file. Every other part
// is read to its end and dropped. The body counts only when its closing
// delimiter ("--" boundary "--") went past, so a body cut short after a
// complete part is refused too. Refusals are path errors (served/storage/paths.h)
// carrying the status to answer:
//   400 "Expected a multipart form upload."   not multipart/form-data with a boundary
//   413 "Files are limited to N bytes."       the file is longer than the limit
//   400 "Could not read the upload."          malformed, cut short or unreadable
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "lib/base/error.h"
#include "lib/http/reader.h"

namespace fernwick::servedupload {

inline constexpr std::string_view kNotMultipart = "Expected a multipart form upload.";
inline constexpr std::string_view kUnreadable = "Could not read the upload.";
// Every piece handed to a sink starts at an address that is a multiple of
// this, and every piece but a part's last holds a multiple of this many
// bytes, so that a sink may write them to a file opened for direct I/O.
inline constexpr size_t kPieceAlign = 4096;

// The file of an upload: the raw "filename" parameter (before any
// cleaning; may be empty), its length and the SHA-256 of its bytes in
// lower-case hex.
struct UploadPart {
  std::string filename;
  int64_t size = 0;
  std::string sha256;
};

// Where the file part's bytes go.
class PartSink {
 public:
  virtual ~PartSink() = default;
  // The file part begins (its raw filename). A refusal here is answered
  // only once the part was read to its end and the body passed its closing
  // delimiter, so that a longer or unreadable body is refused as such
  // first; the sink then gets no bytes. Any other error ends the reading.
  virtual base::Status Open(std::string_view raw_filename) = 0;
  // The next bytes of the part, in order, one call at a time (from a
  // thread of the reader's). An error ends the reading.
  virtual base::Status Write(std::string_view bytes) = 0;
  // The next pieces of the part, in order, in one call (as Write); by
  // default each piece to Write.
  virtual base::Status WritePieces(std::span<const std::string_view> pieces) {
    for (std::string_view p : pieces) TRY(Write(p));
    return base::Ok();
  }
};

// The form name and the raw filename of a Content-Disposition value: the
// name only for a "form-data" disposition; the filename with whether it is
// present (an empty value counts). Quoted values keep a backslash unless it
// escapes one of the separator characters.
struct Disposition {
  std::string name;
  std::string filename;
  bool has_filename = false;
};
Disposition ParseDisposition(std::string_view value);

// The upload's file part from body, its bytes handed to sink (see the file
// comment); none when the body held no such part.
base::Result<std::optional<UploadPart>> ReadUploadPart(http::Reader& body, std::string_view content_type,
                                                       size_t limit, PartSink& sink);

}  // namespace fernwick::servedupload
