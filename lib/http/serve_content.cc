#include "lib/http/serve_content.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace http {
namespace {

using SysTime = std::chrono::system_clock::time_point;

enum class Cond { kNone, kTrue, kFalse };

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits one entity tag off the front of s: ("\"x\"", rest) or ("W/\"x\"", rest);
// an empty tag when s does not start with one.
std::pair<std::string_view, std::string_view> ScanETag(std::string_view s) {
  s = TrimOWS(s);
  size_t start = 0;
  if (s.starts_with("W/")) start = 2;
  if (s.size() - start < 2 || s[start] != '"') return {{}, {}};
  for (size_t i = start + 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
    if (c != 0x21 && (c < 0x23 || c == 0x7f)) return {{}, {}};  // etagc
  }
  return {{}, {}};
}

bool IsWeak(std::string_view tag) { return tag.starts_with("W/"); }
std::string_view Opaque(std::string_view tag) { return IsWeak(tag) ? tag.substr(2) : tag; }
bool StrongMatch(std::string_view a, std::string_view b) { return a == b && !a.empty() && !IsWeak(a) && !IsWeak(b); }
bool WeakMatch(std::string_view a, std::string_view b) { return Opaque(a) == Opaque(b); }

// Calls match(tag) for each tag of a list header; "*" is passed as is.
template <typename Fn>
Cond ScanList(std::string_view header, Fn match) {
  header = TrimOWS(header);
  if (header.empty()) return Cond::kNone;
  for (;;) {
    header = TrimOWS(header);
    if (header.empty()) return Cond::kFalse;
    if (header[0] == ',') {
      header.remove_prefix(1);
      continue;
    }
    if (header[0] == '*') {
      if (match("*")) return Cond::kTrue;
      header.remove_prefix(1);
      continue;
    }
    auto [tag, rest] = ScanETag(header);
    if (tag.empty()) return Cond::kFalse;
    if (match(tag)) return Cond::kTrue;
    header = rest;
  }
}

SysTime Seconds(SysTime t) { return std::chrono::floor<std::chrono::seconds>(t); }

// The first value of a request field without a copy; "" when absent.
std::string_view Field(const Request& r, std::string_view name) {
  const std::string* v = r.header.Find(name);
  return v ? std::string_view(*v) : std::string_view();
}

Cond CheckIfMatch(const Request& r, std::string_view etag) {
  return ScanList(Field(r, "If-Match"), [&](std::string_view t) { return t == "*" || StrongMatch(t, etag); });
}

Cond CheckIfUnmodifiedSince(const Request& r, SysTime modtime) {
  std::string_view ius = Field(r, "If-Unmodified-Since");
  if (ius.empty() || modtime == SysTime{}) return Cond::kNone;
  auto t = ParseHTTPDate(ius);
  if (!t) return Cond::kNone;
  return Seconds(modtime) <= *t ? Cond::kTrue : Cond::kFalse;
}

Cond CheckIfNoneMatch(const Request& r, std::string_view etag) {
  // "True" means no tag matched: the client's copy is not current.
  Cond c = ScanList(Field(r, "If-None-Match"), [&](std::string_view t) { return t == "*" || WeakMatch(t, etag); });
  if (c == Cond::kNone) return c;
  return c == Cond::kTrue ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfModifiedSince(const Request& r, SysTime modtime) {
  if (r.method != "GET" && r.method != "HEAD") return Cond::kNone;
  std::string_view ims = Field(r, "If-Modified-Since");
  if (ims.empty() || modtime == SysTime{}) return Cond::kNone;
  auto t = ParseHTTPDate(ims);
  if (!t) return Cond::kNone;
  return Seconds(modtime) <= *t ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfRange(const Request& r, std::string_view etag, SysTime modtime) {
  if (r.method != "GET" && r.method != "HEAD") return Cond::kNone;
  std::string_view ir = Field(r, "If-Range");
  if (ir.empty()) return Cond::kNone;
  auto [tag, rest] = ScanETag(ir);
  if (!tag.empty()) return StrongMatch(tag, etag) ? Cond::kTrue : Cond::kFalse;
  if (modtime == SysTime{}) return Cond::kFalse;
  auto t = ParseHTTPDate(ir);
  if (!t) return Cond::kFalse;
  return Seconds(modtime) == *t ? Cond::kTrue : Cond::kFalse;
}

void WriteNotModified(ResponseWriter& w) {
  Header& h = w.header();
  h.Del("Content-Type");
  h.Del("Content-Length");
  h.Del("Content-Encoding");
  if (h.Has("ETag")) h.Del("Last-Modified");
  w.WriteHeader(304);
}

base::Status CopyRange(ResponseWriter& w, const ContentSource& content, int64_t start, int64_t length) {
  if (int fd = content.fd(); fd >= 0) return w.WriteFile(fd, start, length);
  std::string buf(static_cast<size_t>(std::min<int64_t>(length, 256 * 1024)), '\0');
  while (length > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(buf.size())));
    size_t got = TRY(content.ReadAt(buf.data(), want, start));
    if (got == 0) return base::Fail("http: content ended before its size", base::kEOF);
    TRY(w.Write(std::string_view(buf.data(), got)));
    start += static_cast<int64_t>(got);
    length -= static_cast<int64_t>(got);
  }
  return base::Ok();
}

std::string RandomBoundary() {
  std::random_device rd;
  std::string b;
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 30; ++i) b.push_back(kHex[rd() & 15]);
  return b;
}

}  // namespace

base::Result<size_t> BytesSource::ReadAt(char* buf, size_t n, int64_t offset) const {
  if (offset >= size()) return size_t{0};
  size_t k = std::min(n, data_.size() - static_cast<size_t>(offset));
  std::memcpy(buf, data_.data() + offset, k);
  return k;
}

base::Result<size_t> FileSource::ReadAt(char* buf, size_t n, int64_t offset) const {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_, buf + done, n - done, offset + static_cast<int64_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("http: read content", errno);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

base::Result<std::vector<ByteRange>> ParseRange(std::string_view s, int64_t size) {
  auto invalid = [] { return base::Fail("http: invalid range", base::kInvalid); };
  if (s.empty()) return std::vector<ByteRange>{};
  if (!s.starts_with("bytes=")) return invalid();
  std::vector<ByteRange> out;
  bool no_overlap = false;
  s.remove_prefix(6);
  for (;;) {
    size_t comma = s.find(',');
    std::string_view ra = TrimOWS(s.substr(0, comma));
    if (!ra.empty()) {
      size_t dash = ra.find('-');
      if (dash == std::string_view::npos) return invalid();
      std::string_view first = TrimOWS(ra.substr(0, dash)), last = TrimOWS(ra.substr(dash + 1));
      auto parse = [](std::string_view d, int64_t& v) {
        if (d.empty() || d.size() > 18) return false;
        v = 0;
        for (char c : d) {
          if (c < '0' || c > '9') return false;
          v = v * 10 + (c - '0');
        }
        return true;
      };
      ByteRange r;
      if (first.empty()) {
        // "-N": the last N bytes.
        if (last.empty() || last[0] == '-') return invalid();
        int64_t n;
        if (!parse(last, n)) return invalid();
        if (n > size) n = size;
        r.start = size - n;
        r.length = size - r.start;
        if (n == 0) {
          no_overlap = true;
          goto next;
        }
      } else {
        int64_t start;
        if (!parse(first, start)) return invalid();
        if (start >= size) {
          no_overlap = true;  // past the end: skipped, may still make the whole header unsatisfiable
          goto next;
        }
        r.start = start;
        if (last.empty()) {
          r.length = size - start;
        } else {
          int64_t end;
          if (!parse(last, end) || start > end) return invalid();
          if (end >= size) end = size - 1;
          r.length = end - start + 1;
        }
      }
      out.push_back(r);
    }
  next:
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  if (no_overlap && out.empty()) return base::Fail("http: invalid range: failed to overlap", base::kOutside);
  return out;
}

std::string_view TypeByExtension(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"}, {".md", "text/markdown; charset=utf-8"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},                 {".webp", "image/webp"},
      {".avif", "image/avif"},               {".ico", "image/vnd.microsoft.icon"},
      {".pdf", "application/pdf"},           {".wasm", "application/wasm"},
      {".woff", "font/woff"},                {".woff2", "font/woff2"},
      {".mp4", "video/mp4"},                 {".webm", "video/webm"},
      {".mp3", "audio/mpeg"},                {".wav", "audio/wav"},
      {".xml", "text/xml; charset=utf-8"},   {".zip", "application/zip"},
      {".csv", "text/csv; charset=utf-8"},
  };
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c += 32;
  for (const auto& [e, t] : kTypes)
    if (e == ext) return t;
  return {};
}

void ServeContent(ResponseWriter& w, const Request& r, std::string_view name, std::optional<SysTime> mod,
                  const ContentSource& content) {
  Header& h = w.header();
  // The epoch stands for "no modification time" from here on.
  SysTime modtime = mod.value_or(SysTime{});
  const bool has_modtime = modtime.time_since_epoch().count() > 0;
  if (!has_modtime) modtime = SysTime{};
  // The answer's Last-Modified goes in once the preconditions are known: no
  // field changes before then, so it lands where it always did, and a 304
  // that carries a tag drops it without its date being written.
  auto set_last_modified = [&] {
    if (has_modtime) h.Set("Last-Modified", FormatHTTPDate(modtime));
  };
  auto not_modified = [&] {
    if (!h.Has("ETag")) set_last_modified();
    WriteNotModified(w);
  };
  // Valid until the first change of the answer's fields.
  const std::string* tag_field = h.Find("ETag");
  std::string_view etag = tag_field ? std::string_view(*tag_field) : std::string_view();

  // Preconditions, in the order RFC 9110 section 13.2.2 gives.
  Cond c = CheckIfMatch(r, etag);
  if (c == Cond::kNone) c = CheckIfUnmodifiedSince(r, modtime);
  if (c == Cond::kFalse) {
    set_last_modified();
    w.WriteHeader(412);
    return;
  }
  switch (CheckIfNoneMatch(r, etag)) {
    case Cond::kFalse:
      if (r.method == "GET" || r.method == "HEAD") {
        not_modified();
      } else {
        set_last_modified();
        w.WriteHeader(412);
      }
      return;
    case Cond::kNone:
      if (CheckIfModifiedSince(r, modtime) == Cond::kFalse) {
        not_modified();
        return;
      }
      break;
    case Cond::kTrue:
      break;
  }
  std::string_view range = Field(r, "Range");
  if (!range.empty() && CheckIfRange(r, etag, modtime) == Cond::kFalse) range = {};
  set_last_modified();

  if (!h.Has("Content-Type")) {
    std::string_view t = TypeByExtension(name);
    h.Set("Content-Type", t.empty() ? "application/octet-stream" : t);
  }
  int64_t size = content.size();
  int status = 200;
  int64_t send_start = 0, send_length = size;
  std::vector<ByteRange> ranges;
  std::string boundary;
  std::vector<std::string> part_heads;
  if (size >= 0 && !range.empty()) {
    auto parsed = ParseRange(range, size);
    if (!parsed && parsed.error().Is(base::kOutside)) {
      h.Set("Content-Range", fmt::format("bytes */{}", size));
      Error(w, "invalid range: failed to overlap", 416);
      return;
    }
    if (!parsed) {
      Error(w, "invalid range", 416);
      return;
    }
    ranges = std::move(*parsed);
    int64_t sum = 0;
    for (const auto& br : ranges) sum += br.length;
    if (sum > size) ranges.clear();  // asks for more than the whole: send the whole
  }
  if (ranges.size() == 1) {
    status = 206;
    send_start = ranges[0].start;
    send_length = ranges[0].length;
    h.Set("Content-Range", fmt::format("bytes {}-{}/{}", send_start, send_start + send_length - 1, size));
  } else if (ranges.size() > 1) {
    status = 206;
    boundary = RandomBoundary();
    std::string type = h.Get("Content-Type");
    send_length = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
      const auto& br = ranges[i];
      part_heads.push_back(fmt::format("{}--{}\r\nContent-Range: bytes {}-{}/{}\r\nContent-Type: {}\r\n\r\n",
                                       i == 0 ? "" : "\r\n", boundary, br.start, br.start + br.length - 1, size,
                                       type));
      send_length += static_cast<int64_t>(part_heads.back().size()) + br.length;
    }
    std::string tail = fmt::format("\r\n--{}--\r\n", boundary);
    send_length += static_cast<int64_t>(tail.size());
    part_heads.push_back(tail);
    h.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  }
  h.Set("Accept-Ranges", "bytes");
  if (h.Get("Content-Encoding").empty()) h.Set("Content-Length", std::to_string(send_length));
  w.WriteHeader(status);
  if (r.method == "HEAD") return;
  if (ranges.size() > 1) {
    for (size_t i = 0; i < ranges.size(); ++i) {
      if (!w.Write(part_heads[i])) return;
      if (!CopyRange(w, content, ranges[i].start, ranges[i].length)) return;
    }
    (void)w.Write(part_heads.back());
    return;
  }
  (void)CopyRange(w, content, send_start, send_length);
}

}  // namespace http
