// Reading the file of an upload from a multipart/form-data body.
//
// The first part named "file" whose Content-Disposition carries a
// "filename" parameter is the upload; its bytes go to a sink as they arrive,
// never held whole: in pieces of up to 1 MiB, each handed to the sink and to
// the digest on two threads of the reader's own while the next piece is
// read from the body. At most the limit plus one byte is read, to tell a
// longer file. Every other part is read to its end and dropped. The body counts only when its closing
// delimiter ("--" boundary "--") went past, so a body cut short after a
// complete part is refused too. Refusals are path errors (served/paths.h)
// carrying the status to answer:
//   400 "Expected a multipart form upload."   not multipart/form-data with a boundary
//   413 "Files are limited to N bytes."       the file is longer than the limit
//   400 "Could not read the upload."          malformed, cut short or unreadable
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/base/error.h"
#include "lib/http/reader.h"

namespace fernwick::servedupload {

inline constexpr std::string_view kNotMultipart = "Expected a multipart form upload.";
inline constexpr std::string_view kUnreadable = "Could not read the upload.";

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
};

// Passes a body through unchanged and notes whether the needle went past,
// also when it is split across reads. Keeps at most the needle's length
// less one byte of earlier input; once seen, nothing more is searched.
class ClosingBoundaryReader : public http::Reader {
 public:
  ClosingBoundaryReader(http::Reader& body, std::string needle) : body_(body), needle_(std::move(needle)) {}
  base::Result<size_t> Read(char* buf, size_t n) override;
  size_t SizeHint() const override { return body_.SizeHint(); }
  bool seen() const { return seen_; }

 private:
  void Watch(std::string_view piece);
  http::Reader& body_;
  std::string needle_;
  std::string tail_;
  bool seen_ = false;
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
