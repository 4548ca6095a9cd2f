// The listing page of a served folder: the folder's visible sub-folders and
// files as links under a breadcrumb of its path from the folder root.
//
// Names beginning with "." are never listed, nor "sites-versions" in the
// root; folders come first, each group in the order given. Every name is
// escaped for text and percent-encoded by segment in links, so no name can
// become markup or another address. The page is built in one pass over the
// entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::servedlisting {

// One entry of a listed folder, as the caller read it.
struct ListingEntry {
  std::string name;
  bool is_dir = false;
};

// The page for the folder at rel ("/"-separated, empty for the root) holding
// entries (folders and regular files, sorted by name).
std::string RenderDirListing(std::string_view rel, const std::vector<ListingEntry>& entries);

// "&", "<", ">", '"' and "'" as "&amp;", "&lt;", "&gt;", "&quot;", "&#39;".
std::string EscapeHTML(std::string_view text);
// The escaped name with "<wbr>" break points: after "-", "_" and "/";
// between a lower-case and a following upper-case letter; between a letter
// and a following digit; around the dots of a name with an extension.
std::string AddWordBreaks(std::string_view escaped);
// Every byte outside A-Z a-z 0-9 - _ . ! ~ * ' ( ) as "%XX" (upper-case hex).
std::string EncodeURIComponent(std::string_view text);
// Each "/"-separated segment of rel encoded, joined with "/".
std::string EncodePathSegments(std::string_view rel);

}  // namespace fernwick::servedlisting
