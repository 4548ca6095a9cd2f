#include "core/served/answers/file_sender.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

#include "lib/http/header.h"

namespace fernwick::servedfront {
namespace {

std::string_view Trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string WithCharset(std::string_view type, std::string_view charset) {
  std::string_view base = Trim(type.substr(0, type.find(';')));
  return fmt::format("{}; charset={}", base.empty() ? "text/html" : base, charset);
}

void FileFailure(http::ResponseWriter& w, const http::Request& r, int status) {
  w.header().Set("Content-Type", WithCharset(w.header().Get("Content-Type"), "utf-8"));
  SendEntity(w, r, status, kInternalError);
}

std::optional<int64_t> JsParseInt(std::string_view text) {
  text = Trim(text);
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') n++;
  if (n == 0) return std::nullopt;
  int64_t v = 0;
  for (size_t i = 0; i < n; i++) {
    const int d = text[i] - '0';
    if (v > (INT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::vector<ByteRange> CombineRanges(const std::vector<ByteRange>& ranges) {
  struct Indexed {
    ByteRange r;
    size_t index;
  };
  std::vector<Indexed> sorted;
  sorted.reserve(ranges.size());
  for (size_t i = 0; i < ranges.size(); i++) sorted.push_back({ranges[i], i});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Indexed& a, const Indexed& b) { return a.r.start < b.r.start; });
  std::vector<Indexed> merged;
  for (const Indexed& cur : sorted) {
    if (merged.empty() || cur.r.start > merged.back().r.end + 1) {
      merged.push_back(cur);
      continue;
    }
    Indexed& last = merged.back();
    if (cur.r.end > last.r.end) {
      last.r.end = cur.r.end;
      last.index = std::min(last.index, cur.index);
    }
  }
  std::stable_sort(merged.begin(), merged.end(), [](const Indexed& a, const Indexed& b) { return a.index < b.index; });
  std::vector<ByteRange> out;
  out.reserve(merged.size());
  for (const Indexed& m : merged) out.push_back(m.r);
  return out;
}

std::pair<std::vector<ByteRange>, int> ParseRanges(int64_t size, std::string_view header) {
  const size_t eq = header.find('=');
  if (eq == std::string_view::npos) return {{}, kRangesMalformed};
  std::vector<ByteRange> kept;
  std::string_view rest = header.substr(eq + 1);
  while (true) {
    const size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    const size_t dash = piece.find('-');
    std::string_view first = piece.substr(0, dash);
    std::string_view second = dash == std::string_view::npos ? std::string_view() : piece.substr(dash + 1);
    std::optional<int64_t> start = JsParseInt(first);
    std::optional<int64_t> end = JsParseInt(second);
    bool skip = false;
    int64_t s = 0, e = 0;
    if (!start) {
      if (!end) {
        skip = true;
      } else {
        s = size - *end;
        e = size - 1;
      }
    } else {
      s = *start;
      e = end ? *end : size - 1;
    }
    if (!skip) {
      e = std::min(e, size - 1);
      if (!(e < s || s < 0)) kept.push_back({s, e});
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  if (kept.empty()) return {{}, kRangesUnsatisfiable};
  std::vector<ByteRange> combined = CombineRanges(kept);
  const int count = static_cast<int>(combined.size());
  return {std::move(combined), count};
}

void SendFileFrom(http::ResponseWriter& w, const http::Request& r, const FileFacts& file, std::string_view content_type,
                  const FileBody& body) {
  PoweredBy(w);
  http::Header& h = w.header();
  if (!h.Has("Accept-Ranges")) h.Set("Accept-Ranges", "bytes");
  if (!h.Has("Cache-Control")) h.Set("Cache-Control", "public, max-age=0");
  if (!h.Has("Last-Modified")) {
    if (!file.last_modified.empty()) {
      h.Set("Last-Modified", file.last_modified);
    } else {
      h.Set("Last-Modified", http::FormatHTTPDate(std::chrono::time_point_cast<std::chrono::seconds>(file.mod_time)));
    }
  }
  if (!h.Has("ETag")) {
    if (!file.etag.empty()) {
      h.Set("ETag", file.etag);
    } else {
      h.Set("ETag", WeakStatETag(file.size, file.mod_time));
    }
  }
  if (!h.Has("Content-Type") && !content_type.empty()) h.Set("Content-Type", content_type);

  if (r.header.Has("If-Match") || r.header.Has("If-Unmodified-Since") || r.header.Has("If-None-Match") ||
      r.header.Has("If-Modified-Since")) {
    if (PreconditionFailed(r, h)) return FileFailure(w, r, 412);
    if (RequestFresh(r, h, 200)) {
      for (const char* name :
           {"Content-Encoding", "Content-Language", "Content-Length", "Content-Range", "Content-Type"})
        h.Del(name);
      w.WriteHeader(304);
      return;
    }
  }

  int64_t offset = 0;
  int64_t length = file.size;
  int status = 200;
  static const RE2 kBytes("^ *bytes=");
  const std::string range = r.header.Get("Range");
  if (!range.empty() && RE2::PartialMatch(range, kBytes)) {
    auto [ranges, code] = ParseRanges(file.size, range);
    const bool range_fresh = RangeFresh(r, h);
    if (code == kRangesUnsatisfiable && range_fresh) {
      h.Set("Content-Range", fmt::format("bytes */{}", file.size));
      return FileFailure(w, r, 416);
    }
    if (range_fresh && code == 1) {
      h.Set("Content-Range", fmt::format("bytes {}-{}/{}", ranges[0].start, ranges[0].end, file.size));
      offset = ranges[0].start;
      length = ranges[0].end - ranges[0].start + 1;
      status = 206;
    }
  }
  h.Set("Content-Length", std::to_string(length));
  if (body.fd < 0 && length > 0 &&
      static_cast<int64_t>(body.bytes.size()) < offset + length)  // an embedded file shorter than told
    return FileFailure(w, r, 500);
  w.WriteHeader(status);
  if (r.method == "HEAD" || length <= 0) return;
  if (body.fd >= 0) {
    // A read that fails now ends the answer short; the server then closes
    // the connection, so the client sees the failure.
    (void)w.WriteFile(body.fd, offset, length);
    return;
  }
  const std::string_view piece = body.bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  if (body.owner) {
    (void)w.WriteKept(piece, body.owner);
    return;
  }
  (void)w.Write(piece);
}

}  // namespace fernwick::servedfront
