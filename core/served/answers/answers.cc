#include "core/served/answers/answers.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <charconv>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/http/header.h"
#include "lib/json/writer.h"

namespace fernwick::servedfront {
namespace {

bool IsGetOrHead(const http::Request& r) { return r.method == "GET" || r.method == "HEAD"; }

// True when some token of a tag list (as TokenList splits it) names tag,
// weak or strong.
bool ListNames(std::string_view list, std::string_view tag) {
  auto names = [tag](std::string_view t) {
    return t == tag || (tag.starts_with("W/") && tag.substr(2) == t) || (t.starts_with("W/") && t.substr(2) == tag);
  };
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view t = list.substr(start, comma - start);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    if (!t.empty() && names(t)) return true;
    start = comma + 1;
  }
  return false;
}

// Writes the raw UTF-8 of U+2028 and U+2029 where the encoder wrote their
// six-character escapes; an escaped backslash before "u2028" is left alone.
std::string UnescapeLineSeparators(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] != '\\') {
      out.push_back(in[i]);
      continue;
    }
    if (i + 5 < in.size() && in.compare(i + 1, 4, "u202") == 0 && (in[i + 5] == '8' || in[i + 5] == '9')) {
      out.append(in[i + 5] == '8' ? "\xE2\x80\xA8" : "\xE2\x80\xA9");
      i += 5;
      continue;
    }
    // Any other escape: copy the backslash and the character it escapes.
    out.push_back(in[i]);
    if (i + 1 < in.size()) out.push_back(in[++i]);
  }
  return out;
}

}  // namespace

void PoweredBy(http::ResponseWriter& w) { w.header().Set("X-Powered-By", kPoweredBy); }

void SendText(http::ResponseWriter& w, const http::Request& r, int status, std::string_view text) {
  PoweredBy(w);
  if (!w.header().Has("Content-Type")) w.header().Set("Content-Type", "text/html; charset=utf-8");
  SendEntity(w, r, status, text);
}

void SendBytes(http::ResponseWriter& w, const http::Request& r, int status, std::string_view bytes) {
  PoweredBy(w);
  if (!w.header().Has("Content-Type")) w.header().Set("Content-Type", "application/octet-stream");
  SendEntity(w, r, status, bytes);
}

void SendJSON(http::ResponseWriter& w, const http::Request& r, int status, std::string_view json) {
  PoweredBy(w);
  if (!w.header().Has("Content-Type")) w.header().Set("Content-Type", "application/json; charset=utf-8");
  SendEntity(w, r, status, json);
}

void SendEntity(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body) {
  SendEntityOf(w, r, status, body, nullptr);
}

void SendKeptBytes(http::ResponseWriter& w, const http::Request& r, int status, std::string_view bytes,
                   std::shared_ptr<const void> owner) {
  PoweredBy(w);
  if (!w.header().Has("Content-Type")) w.header().Set("Content-Type", "application/octet-stream");
  SendEntityOf(w, r, status, bytes, &owner);
}

void SendEntityOf(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body,
                  const std::shared_ptr<const void>* owner) {
  http::Header& h = w.header();
  h.Set("Content-Length", std::to_string(body.size()));
  if (!h.Has("ETag")) h.Set("ETag", WeakEntityETag(body));
  const bool fresh = RequestFresh(r, h, status);
  if (fresh || status == 204 || status == 304) {
    h.Del("Content-Type");
    h.Del("Content-Length");
    h.Del("Transfer-Encoding");
    w.WriteHeader(fresh ? 304 : status);
    return;
  }
  w.WriteHeader(status);
  if (r.method == "HEAD" || body.empty()) return;
  if (owner != nullptr) {
    (void)w.WriteKept(body, *owner);
  } else {
    (void)w.Write(body);
  }
}

std::string WeakEntityETag(std::string_view body) {
  if (body.empty()) return std::string(kEmptyBodyTag);
  // The same short texts (an error's, a fixed answer's) come again and
  // again: each thread keeps the last one's tag.
  constexpr size_t kRemembered = 256;
  thread_local std::string last_body, last_tag;
  if (body.size() <= kRemembered && !last_tag.empty() && body == last_body) return last_tag;
  std::string b64 = base::Base64Encode(base::Sha1(body));
  std::string tag = fmt::format("W/\"{:x}-{}\"", body.size(), b64.substr(0, 27));
  if (body.size() <= kRemembered) {
    last_body.assign(body);
    last_tag = tag;
  }
  return tag;
}

std::string WeakStatETag(int64_t size, SysTime mtime) {
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
  // Rounded to the nearest millisecond, halves away from zero.
  const int64_t ms = ns >= 0 ? (ns + 500'000) / 1'000'000 : -((-ns + 500'000) / 1'000'000);
  // "W/\"<size hex>-<ms hex>\"", as fmt's {:x} writes them (a minus sign before
  // a negative value's digits).
  char a[24], b[24];
  const char* a_end = std::to_chars(a, a + sizeof a, size, 16).ptr;
  const char* b_end = std::to_chars(b, b + sizeof b, ms, 16).ptr;
  std::string tag = "W/\"";
  tag.append(a, static_cast<size_t>(a_end - a));
  tag.push_back('-');
  tag.append(b, static_cast<size_t>(b_end - b));
  tag.push_back('"');
  return tag;
}

std::vector<std::string> TokenList(std::string_view value) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : value) {
    if (c == ' ' && cur.empty()) continue;
    if (c == ',') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur.push_back(c);
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::optional<SysTime> ParseHTTPDate(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return http::ParseHTTPDate(text);
}

bool RequestFresh(const http::Request& r, const http::Header& answer, int status) {
  if (!IsGetOrHead(r)) return false;
  if (!((status >= 200 && status < 300) || status == 304)) return false;
  return Fresh(r, answer);
}

bool Fresh(const http::Request& r, const http::Header& answer) {
  const bool has_ims = r.header.Has("If-Modified-Since");
  const std::string* inm = r.header.Find("If-None-Match");
  if (!has_ims && inm == nullptr) return false;
  static const RE2 kNoCache(R"((?:^|,)\s*?no-cache\s*?(?:,|$))");
  const std::string* cache_control = r.header.Find("Cache-Control");
  if (cache_control != nullptr && !cache_control->empty() && RE2::PartialMatch(*cache_control, kNoCache)) return false;
  if (inm != nullptr) {
    if (*inm != "*") {
      const std::string* tag = answer.Find("ETag");
      if (tag == nullptr || tag->empty() || !ListNames(*inm, *tag)) return false;
    }
  }
  if (has_ims) {
    auto since = ParseHTTPDate(r.header.Get("If-Modified-Since"));
    auto modified = ParseHTTPDate(answer.Get("Last-Modified"));
    if (!since || !modified || *modified > *since) return false;
  }
  return true;
}

bool PreconditionFailed(const http::Request& r, const http::Header& answer) {
  if (r.header.Has("If-Match")) {
    const std::string tag = answer.Get("ETag");
    if (tag.empty()) return true;
    const std::string im = r.header.Get("If-Match");
    if (im == "*") return false;
    return !ListNames(im, tag);
  }
  if (auto since = ParseHTTPDate(r.header.Get("If-Unmodified-Since"))) {
    auto modified = ParseHTTPDate(answer.Get("Last-Modified"));
    return !modified || *modified > *since;
  }
  return false;
}

bool RangeFresh(const http::Request& r, const http::Header& answer) {
  if (!r.header.Has("If-Range")) return true;
  const std::string ir = r.header.Get("If-Range");
  if (ir.find('"') != std::string::npos) {
    const std::string tag = answer.Get("ETag");
    return !tag.empty() && ir.find(tag) != std::string::npos;
  }
  auto since = ParseHTTPDate(ir);
  auto modified = ParseHTTPDate(answer.Get("Last-Modified"));
  return since && modified && *modified <= *since;
}

base::Result<std::string> JsonStringify(const json::Value& v) {
  auto text = json::Write(v, json::GoNoHtmlOptions());
  if (!text) return base::Fail(text.error());
  return UnescapeLineSeparators(*text);
}

base::Result<std::string> JsonStringify(const OrderedObject& o) {
  std::string out = "{";
  for (size_t i = 0; i < o.size(); i++) {
    if (i > 0) out.push_back(',');
    out.append(TRY(JsonStringify(json::Value(o[i].key))));
    out.push_back(':');
    out.append(TRY(JsonStringify(o[i].value)));
  }
  out.push_back('}');
  return out;
}

}  // namespace fernwick::servedfront
