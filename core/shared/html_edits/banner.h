// The banner comment pair, the offline boot script tag and head insertion.
//
// A banner is markup between the fixed markers "<!--fernwick-banner-->" and
// "<!--/fernwick-banner-->"; it is inserted before </body> (when that comes
// before </html>), else before </html>, else at the very end, and every
// marked block is removed again before bytes are stored. Offline copies load
// their boot script through the exact tag kOfflineBootTag inserted at the
// start of <head>; stripping removes every exact copy of it.
//
// Like start_tag.h, edits take the document by value and return the same
// string when they change nothing; InjectBanner and InsertAtHeadStart insert
// nothing into a document without an <html> start tag.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::htmlutil {

inline constexpr std::string_view kBannerStart = "<!--fernwick-banner-->";
inline constexpr std::string_view kBannerEnd = "<!--/fernwick-banner-->";
inline constexpr std::string_view kOfflineBootTag = R"(<script src="/_/offline/boot.js"></script>)";

// The banner markup between the start and end markers.
std::string WrapBanner(std::string_view banner);
// The wrapped banner inserted before the closing body tag (when it comes
// before </html>), else before </html>, else at the end of the document.
// The document is not copied when its string has room for the banner.
std::string InjectBanner(std::string doc, std::string_view wrapped);
// The offline boot tag and every complete marked banner removed; a start
// marker without an end marker after it stays.
std::string StripBanner(std::string doc);
// Every exact copy of the offline boot tag removed.
std::string StripOfflineBoot(std::string doc);
// The markup inserted right after the <head> start tag when one follows the
// <html> tag (past white space and comments), else right after the <html> tag.
std::string InsertAtHeadStart(std::string doc, std::string_view markup);

}  // namespace fernwick::htmlutil
