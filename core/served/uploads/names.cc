#include "core/served/uploads/names.h"

namespace fernwick::servedupload {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithFold(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); i++)
    if (Lower(s[s.size() - suffix.size() + i]) != suffix[i]) return false;
  return true;
}

bool SlugChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

}  // namespace

std::string NormalizeUploadName(std::string_view name) {
  if (name.empty()) return "file";
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) continue;  // NUL and the control characters
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) continue;
    out.push_back(c);
  }
  const size_t first = out.find_first_not_of('.');
  return first == std::string::npos ? std::string() : out.substr(first);
}

std::pair<std::string, std::string> SplitUploadName(std::string_view name) {
  std::string base(name), ext;
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    base = std::string(name.substr(0, dot));
    ext = std::string(name.substr(dot));
  }
  if (base.empty()) base = "file";
  return {std::move(base), std::move(ext)};
}

std::string AssetsFolderName(std::string_view doc_path) {
  std::string_view name = doc_path;
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  for (std::string_view ext : {".html", ".htm", ".fernwick", ".xhtml"}) {
    if (EndsWithFold(name, ext)) {
      name.remove_suffix(ext.size());
      break;
    }
  }
  std::string slug;
  for (char c : name) {
    c = Lower(c);
    if (!SlugChar(c)) c = '-';
    if (c == '-' && !slug.empty() && slug.back() == '-') continue;
    slug.push_back(c);
  }
  const size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "assets-document";
  const size_t last = slug.find_last_not_of('-');
  return "assets-" + slug.substr(first, last - first + 1);
}

std::string CandidateName(std::string_view base, std::string_view hex, size_t n, std::string_view ext) {
  std::string out(base);
  out.push_back('-');
  out.append(hex.substr(0, n));
  out.append(ext);
  return out;
}

std::string StrictSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char c : segment) {
    const auto u = static_cast<unsigned char>(c);
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~';
    if (keep) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::string_view RefusalCode(int status) {
  switch (status) {
    case 400: return "bad-request";
    case 403: return "forbidden";
    case 404: return "not-found";
    case 409: return "conflict";
    case 413: return "too-large";
    case 415: return "unsupported-type";
    default: return "error";
  }
}

}  // namespace fernwick::servedupload
