// The small type rules of a served folder's files: which names render as
// pages, which files count as active content inside an uploads folder, and
// the Content-Type a file is sent with (the Express 4 extension table of
// core/served/storage, text, JavaScript and JSON with "; charset=UTF-8").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwick::servedfront {

// The lower-cased text after the last ".", "/" or "\" (the whole text when
// there is none).
std::string MimeExtensionFor(std::string_view text);
// The Content-Type of a path by its extension ("application/octet-stream"
// when unknown).
std::string MimeTypeFor(std::string_view path);
// Whether a name renders as a page: its last extension (the one before a
// trailing ".gz" or ".br") is .html, .htm, .fernwick, .xhtml, .xml, .svg
// or .svgz, in any letter case.
bool RendersAsPage(std::string_view name);
// Whether a name ends in ".html" or ".fernwick" (any letter case).
bool PageDocName(std::string_view name);
// The shortest leading part of rel naming a page (PageDocName) followed by
// the end or "/"; none when there is none.
std::optional<std::string> PageName(std::string_view rel);
// Whether s ends in suffix under ASCII case folding.
bool EndsWithFold(std::string_view s, std::string_view suffix);
// Whether a media type is active content (markup or script a browser runs).
bool ActiveContentType(std::string_view type);
// Whether a file would be active content as an upload (.svg and .svgz are
// not: they are sent as attachments).
bool RefusedUploadPath(std::string_view path);
// Whether the file's parent folder is an uploads folder ("assets-...", any case).
bool InUploadsFolder(std::string_view path);

}  // namespace fernwick::servedfront
