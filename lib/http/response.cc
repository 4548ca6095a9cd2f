#include "lib/http/response.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/http/request.h"

namespace http {
namespace {
base::Error NotSupported(std::string_view what) {
  return base::Error(fmt::format("http: {} not supported by this response writer", what));
}
}  // namespace

base::Status ResponseWriter::WriteFile(int fd, int64_t offset, int64_t length) {
  std::string buf(static_cast<size_t>(std::clamp<int64_t>(length, 0, 256 * 1024)), '\0');
  while (length > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(buf.size())));
    ssize_t got = ::pread(fd, buf.data(), want, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("http: read content", errno);
    }
    if (got == 0) return base::Fail("http: content ended before its size", base::kEOF);
    TRY(Write(std::string_view(buf.data(), static_cast<size_t>(got))));
    offset += got;
    length -= got;
  }
  return base::Ok();
}

base::Status ResponseWriter::WriteKept(std::string_view data, std::shared_ptr<const void>) { return Write(data); }

base::Result<bool> ResponseWriter::WriteReady(std::string_view data, std::shared_ptr<const void>) {
  TRY(Write(data));
  TRY(Flush());
  return true;
}

base::Status ResponseWriter::Flush() {
  if (auto* inner = Unwrap()) return inner->Flush();
  return std::unexpected(NotSupported("flush"));
}

base::Status ResponseWriter::SetWriteDeadline(TimePoint deadline) {
  if (auto* inner = Unwrap()) return inner->SetWriteDeadline(deadline);
  return std::unexpected(NotSupported("write deadline"));
}

base::Status ResponseWriter::SetReadDeadline(TimePoint deadline) {
  if (auto* inner = Unwrap()) return inner->SetReadDeadline(deadline);
  return std::unexpected(NotSupported("read deadline"));
}

base::Result<std::unique_ptr<Conn>> ResponseWriter::Hijack() {
  if (auto* inner = Unwrap()) return inner->Hijack();
  return std::unexpected(NotSupported("hijack"));
}

void StatusRecorder::WriteHeader(int status) {
  if (status_ == 0) status_ = status;
  inner_.WriteHeader(status);
}

base::Status StatusRecorder::Write(std::string_view data) {
  if (status_ == 0) status_ = 200;
  bytes_ += static_cast<int64_t>(data.size());
  return inner_.Write(data);
}

base::Status StatusRecorder::WriteKept(std::string_view data, std::shared_ptr<const void> owner) {
  if (status_ == 0) status_ = 200;
  bytes_ += static_cast<int64_t>(data.size());
  return inner_.WriteKept(data, std::move(owner));
}

base::Result<bool> StatusRecorder::WriteReady(std::string_view data, std::shared_ptr<const void> owner) {
  if (status_ == 0) status_ = 200;
  bytes_ += static_cast<int64_t>(data.size());
  return inner_.WriteReady(data, std::move(owner));
}

base::Status StatusRecorder::WriteFile(int fd, int64_t offset, int64_t length) {
  if (status_ == 0) status_ = 200;
  bytes_ += length;
  return inner_.WriteFile(fd, offset, length);
}

void Error(ResponseWriter& w, std::string_view text, int status) {
  Header& h = w.header();
  h.Del("Content-Length");
  h.Set("Content-Type", "text/plain; charset=utf-8");
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string body;
  body.reserve(text.size() + 1);
  body.append(text).push_back('\n');
  (void)w.Write(body);
}

void ErrorStatus(ResponseWriter& w, int status) { Error(w, StatusText(status), status); }

void Redirect(ResponseWriter& w, const Request& r, std::string_view location, int status) {
  std::string loc(location);
  if (!loc.empty() && loc[0] != '/' && loc.find("://") == std::string::npos) {
    // Relative to the request's folder, as browsers would read it.
    std::string dir = r.path();
    dir = dir.substr(0, dir.rfind('/') + 1);
    loc = dir + loc;
  }
  w.header().Set("Location", loc);
  if (r.method == "GET" || r.method == "HEAD") {
    w.header().Set("Content-Type", "text/html; charset=utf-8");
  }
  w.WriteHeader(status);
}

bool BodyAllowedForStatus(int status) {
  if (status >= 100 && status <= 199) return false;
  return status != 204 && status != 304;
}

}  // namespace http
