#include "core/shell/dashboard/folder_paths.h"

#include <vector>

#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::dashboard {

std::optional<std::string> FolderRel(std::string_view text) {
  if (text.starts_with("/")) text.remove_prefix(1);
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return ".";
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out.push_back('/');
    out += p;
  }
  return out;
}

std::optional<std::string> UploadParent(std::string_view text) {
  auto rel = FolderRel(text);
  if (!rel || *rel == ".") return rel;
  for (const std::string& part : base::Split(*rel, "/")) {
    if (part.starts_with(".")) return std::nullopt;
  }
  return rel;
}

std::optional<std::string> UploadLeaf(std::string_view name) {
  std::string s(name);
  for (char& c : s) c = c == '\\' ? '/' : c;
  while (!s.empty() && s.back() == '/') s.pop_back();
  size_t slash = s.rfind('/');
  std::string leaf = slash == std::string::npos ? s : s.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == ".." || leaf.starts_with(".") ||
      leaf.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return leaf;
}

bool IsDocumentName(std::string_view name) {
  size_t slash = name.rfind('/');
  std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
  size_t dot = leaf.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = base::ToLower(leaf.substr(dot));
  return ext == ".html" || ext == ".fernwick";
}

std::string EscapeSegments(std::string_view rel) {
  std::string out;
  for (const std::string& part : base::Split(rel, "/")) {
    if (!out.empty()) out.push_back('/');
    out += http::PathEscape(part);
  }
  return out;
}

std::string NumberedName(std::string_view leaf, int n) {
  if (n < 2) return std::string(leaf);
  size_t dot = leaf.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? leaf : leaf.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : leaf.substr(dot);
  return fmt::format("{}-{}{}", stem, n, ext);
}

}  // namespace fernwick::dashboard
