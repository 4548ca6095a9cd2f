#include "core/servedfront/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "lib/html/render.h"
#include "lib/http/url.h"

namespace fernwick::servedfront {

base::Result<std::vector<ListingEntry>> ReadListingEntries(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return base::FailErrno(fmt::format("servedfront: list {}", folder), errno);
  std::vector<ListingEntry> out;
  while (dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out.push_back({std::string(name), true});
    } else if (S_ISREG(st.st_mode)) {
      out.push_back({std::string(name), false});
    }
  }
  std::sort(out.begin(), out.end(), [](const ListingEntry& a, const ListingEntry& b) { return a.name < b.name; });
  return out;
}

std::string RenderDirListing(std::string_view rel, const std::vector<ListingEntry>& entries) {
  const std::string title = "/" + std::string(rel);
  std::string prefix = "/";
  if (!rel.empty()) {
    size_t start = 0;
    while (start <= rel.size()) {
      size_t slash = rel.find('/', start);
      std::string_view seg =
          rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      if (!seg.empty()) prefix += http::PathEscape(seg) + "/";
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  std::string out = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>{}</title>\n"
      "<link rel=\"stylesheet\" href=\"/__templates/directory-listing.css\">\n</head>\n<body>\n<h1>{}</h1>\n<ul>\n",
      html::EscapeText(title), html::EscapeText(title));
  if (!rel.empty()) out += "<li class=\"up\"><a href=\"..\">..</a></li>\n";
  for (const ListingEntry& e : entries) {
    const std::string href = prefix + http::PathEscape(e.name) + (e.is_dir ? "/" : "");
    out += fmt::format("<li class=\"{}\"><a href=\"{}\">{}</a></li>\n", e.is_dir ? "dir" : "file",
                       html::EscapeAttribute(href), html::EscapeText(e.name));
  }
  out += "</ul>\n";
  if (entries.empty()) out += "<p class=\"empty\">This folder is empty.</p>\n";
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace fernwick::servedfront
