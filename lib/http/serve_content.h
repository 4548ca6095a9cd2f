// ServeContent: answers a request for one piece of content with the
// conditional and range rules of RFC 9110, as Go's http.ServeContent does.
//
// Evaluates If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since
// (against the ETag header already set on the answer and the modification
// time) and answers 304 or 412 where they say so; honours Range (one range:
// 206 with Content-Range; several: multipart/byteranges; unsatisfiable:
// 416) unless If-Range says the client's copy is stale; sets Last-Modified,
// Content-Length and Accept-Ranges; sends no body for HEAD. A Content-Type
// already set stays; otherwise it comes from the name's extension.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace http {

// Content that can be read at any offset.
class ContentSource {
 public:
  virtual ~ContentSource() = default;
  // Total size in bytes.
  virtual int64_t size() const = 0;
  // Reads up to n bytes at offset into buf; fewer only at the end.
  virtual base::Result<size_t> ReadAt(char* buf, size_t n, int64_t offset) const = 0;
  // The open file that holds the content, when it is one (-1 otherwise).
  virtual int fd() const { return -1; }
};

// Content held in memory (the view must outlive the source).
class BytesSource : public ContentSource {
 public:
  explicit BytesSource(std::string_view data) : data_(data) {}
  int64_t size() const override { return static_cast<int64_t>(data_.size()); }
  base::Result<size_t> ReadAt(char* buf, size_t n, int64_t offset) const override;

 private:
  std::string_view data_;
};

// Content of an open file (the descriptor stays the caller's).
class FileSource : public ContentSource {
 public:
  FileSource(int fd, int64_t size) : fd_(fd), size_(size) {}
  int64_t size() const override { return size_; }
  base::Result<size_t> ReadAt(char* buf, size_t n, int64_t offset) const override;
  int fd() const override { return fd_; }

 private:
  int fd_;
  int64_t size_;
};

// One byte range: start and length.
struct ByteRange {
  int64_t start = 0;
  int64_t length = 0;
};

// Parses a Range header value ("bytes=0-99,-500") against a size. Fails with
// code base::kInvalid on a malformed value and with base::kOutside when the
// ranges all lie past the end; an empty list (as for "bytes=") asks for the
// whole content.
base::Result<std::vector<ByteRange>> ParseRange(std::string_view header, int64_t size);

// Answers r from content (see the file comment). modtime may be absent.
void ServeContent(ResponseWriter& w, const Request& r, std::string_view name,
                  std::optional<std::chrono::system_clock::time_point> modtime, const ContentSource& content);

// The Content-Type for a file name's extension ("" when unknown).
std::string_view TypeByExtension(std::string_view name);

}  // namespace http
