// Multipart: a streaming reader of multipart/form-data bodies (uploads).
//
// Parts are read one after another straight from the body, never held
// whole in memory. A size cap bounds the bytes taken from the body; passing
// it fails with code base::kTooLarge. A body that is not multipart, or that
// ends before its final boundary, fails with base::kInvalid / base::kEOF.
// Also the parser of media types with parameters ("text/html; charset=utf-8").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/http/header.h"
#include "lib/http/reader.h"
#include "lib/http/request.h"

namespace http {

// A media type, lower-cased, and its parameters (names lower-cased).
struct MediaType {
  std::string type;
  std::map<std::string, std::string> params;
};
// Parses "type/subtype; name=value; name=\"quoted value\"".
base::Result<MediaType> ParseMediaType(std::string_view value);

class MultipartReader;

// One part: its header and its content as a stream.
class Part : public Reader {
 public:
  Header header;
  // The "name" of the Content-Disposition ("" when none).
  std::string FormName() const;
  // The "filename" of the Content-Disposition, without any folder ("" when none).
  std::string FileName() const;
  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  friend class MultipartReader;
  explicit Part(MultipartReader& r) : r_(r) {}
  MultipartReader& r_;
  bool done_ = false;
};

class MultipartReader {
 public:
  // Reads parts from body, separated by boundary; at most max_bytes bytes are
  // taken from body (negative: no cap).
  MultipartReader(Reader& body, std::string boundary, int64_t max_bytes = -1);
  // The next part (valid until the next call), or nullptr after the last.
  // Whatever is left of the previous part is skipped.
  base::Result<Part*> NextPart();

 private:
  friend class Part;
  base::Result<size_t> ReadPart(char* buf, size_t n, bool& done);
  // Reads content into buf past the buffer (which holds fewer bytes than a
  // boundary); may answer 0 without reaching the part's end.
  base::Result<size_t> ReadDirect(char* buf, size_t n);
  // Reads more of the body into buf_; false at its end.
  base::Result<bool> Fill();
  base::Result<std::string> ReadLine();

  std::unique_ptr<LimitReader> limited_;
  Reader& src_;
  std::string delim_;  // "\r\n--" + boundary
  std::string buf_;
  size_t pos_ = 0;
  size_t scanned_ = 0;                // no boundary starts in buf_ before this
  size_t found_ = std::string::npos;  // where the next boundary starts, when known
  bool eof_ = false;
  bool started_ = false;
  bool finished_ = false;
  std::unique_ptr<Part> part_;
};

// A reader for r's multipart/form-data body; fails (base::kInvalid) when the
// Content-Type is not multipart/form-data with a boundary.
base::Result<std::unique_ptr<MultipartReader>> NewMultipartReader(Request& r, int64_t max_bytes);

}  // namespace http
