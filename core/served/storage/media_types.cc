#include "core/served/storage/media_types.h"

#include <algorithm>
#include <array>

namespace fernwick::served {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

template <size_t N>
bool InSet(const std::array<std::string_view, N>& set, std::string_view ext) {
  const std::string lower = Lower(ext);
  return std::find(set.begin(), set.end(), lower) != set.end();
}

constexpr std::array<std::string_view, 14> kActiveMarkup = {
    ".html", ".htm", ".shtml", ".xhtml", ".xht", ".fernwick", ".xml",
    ".xsl",  ".xslt", ".mathml", ".mml", ".rss", ".atom",     ".rdf"};
constexpr std::array<std::string_view, 7> kRenderedPage = {".html", ".htm", ".fernwick", ".xhtml",
                                                           ".xml",  ".svg", ".svgz"};
constexpr std::array<std::string_view, 4> kScripts = {".js", ".mjs", ".cjs", ".ecma"};

}  // namespace

std::string_view MediaTypeOf(std::string_view name) {
  const size_t at = name.find_last_of("./\\");
  const std::string ext = Lower(at == std::string_view::npos ? name : name.substr(at + 1));
  auto rows = MediaTypeTable();
  auto it = std::lower_bound(rows.begin(), rows.end(), ext,
                             [](const MediaTypeRow& r, const std::string& e) { return r.ext < e; });
  if (it == rows.end() || it->ext != ext) return kOctetStream;
  return it->type;
}

std::string ContentTypeOf(std::string_view type) {
  if (type.starts_with("text/") || type == "application/javascript" || type == "application/json")
    return std::string(type) + "; charset=UTF-8";
  return std::string(type);
}

bool IsActiveMarkupExt(std::string_view ext) { return InSet(kActiveMarkup, ext); }
bool IsRenderedPageExt(std::string_view ext) { return InSet(kRenderedPage, ext); }
bool IsRefusedUploadExt(std::string_view ext) { return InSet(kActiveMarkup, ext) || InSet(kScripts, ext); }

}  // namespace fernwick::served
