#include "core/served/answers/file_types.h"

#include <re2/re2.h>

#include "core/served/storage/media_types.h"
#include "lib/base/strings.h"

namespace fernwick::servedfront {
namespace {

std::string_view LastSegment(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The last extension of a name with its dot, lower-cased; empty when none.
std::string LastExt(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos ? std::string() : base::ToLower(name.substr(dot));
}

}  // namespace

std::string MimeExtensionFor(std::string_view text) {
  const size_t at = text.find_last_of("./\\");
  return base::ToLower(at == std::string_view::npos ? text : text.substr(at + 1));
}

std::string MimeTypeFor(std::string_view path) {
  return served::ContentTypeOf(served::MediaTypeOf(MimeExtensionFor(path)));
}

bool RendersAsPage(std::string_view name) {
  std::string_view base = LastSegment(name);
  std::string ext = LastExt(base);
  if (ext == ".gz" || ext == ".br") {
    base = base.substr(0, base.size() - ext.size());
    ext = LastExt(base);
  }
  return !ext.empty() && served::IsRenderedPageExt(ext);
}

bool EndsWithFold(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && base::EqualFold(s.substr(s.size() - suffix.size()), suffix);
}

bool PageDocName(std::string_view name) { return EndsWithFold(name, ".html") || EndsWithFold(name, ".fernwick"); }

std::optional<std::string> PageName(std::string_view rel) {
  for (size_t i = 0; i <= rel.size(); i++) {
    if (i < rel.size() && rel[i] != '/') continue;
    if (PageDocName(rel.substr(0, i))) return std::string(rel.substr(0, i));
  }
  return std::nullopt;
}

bool ActiveContentType(std::string_view type) {
  static const RE2 kActive(
      R"(^(?:text/html|application/xhtml\+xml|text/xml|application/xml|[a-z0-9.-]+/[a-z0-9.+-]*\+xml|text/mathml|text/javascript|application/javascript|application/x-javascript|application/ecmascript|text/ecmascript)$)");
  return RE2::FullMatch(type, kActive);
}

bool RefusedUploadPath(std::string_view path) {
  const std::string ext = LastExt(LastSegment(path));
  if (ext.empty() || ext == ".svg" || ext == ".svgz") return false;
  if (served::IsRefusedUploadExt(ext)) return true;
  return ActiveContentType(served::MediaTypeOf(ext.substr(1)));
}

bool InUploadsFolder(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return false;
  std::string_view dir = path.substr(0, slash);
  return base::ToLower(LastSegment(dir)).starts_with("assets-");
}

}  // namespace fernwick::servedfront
