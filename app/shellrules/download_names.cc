#include "app/shellrules/download_names.h"

#include <vector>

#include "app/shellrules/trim.h"
#include "app/unicode/categories.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/http/url.h"

namespace fernwick::app::shellrules::SafariDownload {

namespace {

bool DirectionMark(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

std::string WithoutHidden(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    base::DecodedRune r = base::DecodeRune(text.substr(pos));
    pos += r.size;
    if (unicode::IsControl(r.rune) || unicode::IsFormat(r.rune) || DirectionMark(r.rune)) continue;
    base::AppendRune(out, r.rune);
  }
  return out;
}

// Percent-escapes decoded to UTF-8 text; absent for a bad escape or bytes
// that are not UTF-8.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (!base::ValidUTF8(out)) return std::nullopt;
  return out;
}

}  // namespace

bool isAttachment(const std::optional<DownloadResponse>& response) {
  if (!response || !response->http || !response->contentDisposition) return false;
  const std::string& header = *response->contentDisposition;
  return base::ToLower(TrimWhiteSpace(std::string_view(header).substr(0, header.find(';')))) == "attachment";
}

bool refused(const std::optional<DownloadResponse>& response) {
  return response && response->http && response->status > 399;
}

std::optional<std::string> headerFilename(const std::optional<DownloadResponse>& response) {
  if (!response || !response->http || !response->contentDisposition) return std::nullopt;
  std::vector<std::string> pieces;
  for (std::string& piece : base::Split(*response->contentDisposition, ";")) {
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  if (pieces.size() < 2) return std::nullopt;
  std::optional<std::string> candidate;
  for (size_t i = 1; i < pieces.size(); ++i) {
    const std::string piece = TrimWhiteSpace(pieces[i]);
    const size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = base::ToLower(TrimWhiteSpace(std::string_view(piece).substr(0, eq)));
    std::string value = TrimWhiteSpace(std::string_view(piece).substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (key == "filename*") {
      const size_t quotes = value.find("''");
      if (quotes == std::string::npos) continue;
      std::optional<std::string> decoded = PercentDecoded(std::string_view(value).substr(quotes + 2));
      if (decoded && !decoded->empty()) return decoded;
    } else if (key == "filename" && !value.empty()) {
      candidate = std::move(value);
    }
  }
  return candidate;
}

std::string sanitizeFilename(std::string_view name) {
  const std::string slashed = base::ReplaceAll(name, "\\", "/");
  // The last non-empty component: trailing slashes do not count.
  std::string_view last;
  for (size_t end = slashed.size(); end > 0;) {
    const size_t slash = slashed.rfind('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (start < end) {
      last = std::string_view(slashed).substr(start, end - start);
      break;
    }
    if (slash == std::string::npos) break;
    end = slash;
  }
  std::string out = TrimWhiteSpace(WithoutHidden(last));
  size_t dots = 0;
  while (dots < out.size() && out[dots] == '.') ++dots;
  out = TrimWhiteSpace(std::string_view(out).substr(dots));
  return out.empty() ? "download" : out;
}

std::string resolvedFilename(std::string_view suggested, const std::optional<DownloadResponse>& response) {
  const std::string t = TrimWhiteSpace(suggested);
  const std::string lower = base::ToLower(t);
  if (!t.empty() && lower != "unknown") {
    std::string s = sanitizeFilename(t);
    if (s != "download" || lower == "download") return s;
  }
  if (std::optional<std::string> header = headerFilename(response)) return sanitizeFilename(*header);
  return sanitizeFilename(t);
}

std::optional<std::string> destination(const std::string& folder, std::string_view suggested,
                                       const std::optional<DownloadResponse>& response,
                                       const std::set<std::string>& excluding) {
  if (refused(response)) return std::nullopt;
  (void)base::MkdirAll(folder, 0755);
  const std::string name = resolvedFilename(suggested, response);
  const size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
  const std::string base_name = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot + 1) : "";
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  for (int n = 1; n <= 999; ++n) {
    std::string candidate = n == 1 ? name : base_name + " " + std::to_string(n) + (hasExt ? "." + ext : "");
    std::string path = dir + "/" + candidate;
    // A dangling link counts as taken: the download would be written through it.
    if (base::Lstat(path).has_value() || excluding.contains(path)) continue;
    return path;
  }
  return std::nullopt;
}

}  // namespace fernwick::app::shellrules::SafariDownload
