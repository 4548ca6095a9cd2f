// ResponseWriter: how a handler answers, in the manner of Go's net/http.
//
// Set header() fields, then WriteHeader(status) (optional: the first Write
// sends 200), then Write the body. Small answers get a Content-Length; a
// long or flushed answer without one is sent chunked. Flush pushes what was
// written to the client at once (streams of ndjson or events). The write
// deadline can be moved per answer; Hijack takes the connection over.
// Wrappers (StatusRecorder, gates that add headers) derive from
// WriterWrapper and reach the real writer through Unwrap.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/http/conn.h"
#include "lib/http/header.h"

namespace http {

class Request;

class ResponseWriter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~ResponseWriter() = default;

  // The answer's header fields; changes after the header was sent are ignored.
  virtual Header& header() = 0;
  // Sends the status (once; later calls are ignored).
  virtual void WriteHeader(int status) = 0;
  // Writes body bytes (for HEAD they are counted but not sent).
  virtual base::Status Write(std::string_view data) = 0;
  // Writes length bytes of the open file fd from offset as body bytes (the
  // descriptor stays the caller's). The server's writer sends them straight
  // from the file where it can; any other writer reads them and calls Write.
  virtual base::Status WriteFile(int fd, int64_t offset, int64_t length);
  // Writes body bytes that stay as they are while owner lives (nullptr: for
  // the program's life, as embedded files do). The server's writer holds a
  // small answer of such bytes back without copying them; any other writer
  // calls Write.
  virtual base::Status WriteKept(std::string_view data, std::shared_ptr<const void> owner);
  // True when WriteReady writes without waiting: the server's writer of an
  // answer whose header went out and whose body goes in chunks (and the
  // wrappers that pass it on).
  virtual bool WritesReady() { return false; }
  // Writes data, which stays as it is while owner lives, as one piece of
  // the body as far as the connection takes it now: answers true when all
  // of it went, false when the rest waits, to go out first with the next
  // Write or Flush (which wait for it). Not again while a rest waits. A
  // writer for which WritesReady is false writes and flushes, waiting.
  virtual base::Result<bool> WriteReady(std::string_view data, std::shared_ptr<const void> owner);
  // Sends everything written so far; an error when the writer cannot flush.
  virtual base::Status Flush();
  // Moves this answer's write deadline; TimePoint{} lifts it.
  virtual base::Status SetWriteDeadline(TimePoint deadline);
  // Moves the deadline of body reads; TimePoint{} lifts it.
  virtual base::Status SetReadDeadline(TimePoint deadline);
  // Takes the connection over: the server forgets it, the caller owns it.
  // Its Read first gives the bytes the server had already read past the
  // request. Fails once the header was sent.
  virtual base::Result<std::unique_ptr<Conn>> Hijack();
  // The writer this one wraps, or nullptr.
  virtual ResponseWriter* Unwrap() { return nullptr; }
};

// Forwards everything to the wrapped writer, kept bytes, file bodies and
// ready writes as they are (not copied through Write); derive and override
// a part. A wrapper that watches Write must watch WriteKept, WriteFile and
// WriteReady too.
class WriterWrapper : public ResponseWriter {
 public:
  explicit WriterWrapper(ResponseWriter& inner) : inner_(inner) {}
  Header& header() override { return inner_.header(); }
  void WriteHeader(int status) override { inner_.WriteHeader(status); }
  base::Status Write(std::string_view data) override { return inner_.Write(data); }
  base::Status WriteFile(int fd, int64_t offset, int64_t length) override {
    return inner_.WriteFile(fd, offset, length);
  }
  base::Status WriteKept(std::string_view data, std::shared_ptr<const void> owner) override {
    return inner_.WriteKept(data, std::move(owner));
  }
  bool WritesReady() override { return inner_.WritesReady(); }
  base::Result<bool> WriteReady(std::string_view data, std::shared_ptr<const void> owner) override {
    return inner_.WriteReady(data, std::move(owner));
  }
  ResponseWriter* Unwrap() override { return &inner_; }

 protected:
  ResponseWriter& inner_;
};

// Records the status and the number of body bytes written.
class StatusRecorder : public WriterWrapper {
 public:
  explicit StatusRecorder(ResponseWriter& inner) : WriterWrapper(inner) {}
  void WriteHeader(int status) override;
  base::Status Write(std::string_view data) override;
  base::Status WriteFile(int fd, int64_t offset, int64_t length) override;
  base::Status WriteKept(std::string_view data, std::shared_ptr<const void> owner) override;
  base::Result<bool> WriteReady(std::string_view data, std::shared_ptr<const void> owner) override;
  // The status sent (200 when only Write was called; 200 before anything).
  int status() const { return status_ == 0 ? 200 : status_; }
  // True once a status was sent or a body byte written.
  bool wrote() const { return status_ != 0; }
  int64_t bytes() const { return bytes_; }

 private:
  int status_ = 0;
  int64_t bytes_ = 0;
};

// Answers with a plain-text body: text and a line end, Content-Type
// "text/plain; charset=utf-8", X-Content-Type-Options "nosniff".
void Error(ResponseWriter& w, std::string_view text, int status);
// Error with the status's standard text ("Not Found").
void ErrorStatus(ResponseWriter& w, int status);
// Redirects to location (relative paths are resolved against the request).
void Redirect(ResponseWriter& w, const Request& r, std::string_view location, int status);
// True when a status allows a body (not 1xx, 204, 304).
bool BodyAllowedForStatus(int status);

}  // namespace http
