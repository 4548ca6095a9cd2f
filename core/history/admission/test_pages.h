// Small page builders shared by the package's tests.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::pageadmission::testing {

// A live script tag with the given merge name and content.
inline std::string LiveTag(std::string_view name, std::string_view content, std::string_view wisp = "live",
                           std::string_view type = "application/json") {
  return "<script type=\"" + std::string(type) + "\" wisp=\"" + std::string(wisp) + "\" merge=\"" +
         std::string(name) + "\">" + std::string(content) + "</script>";
}

// The page tag of a Yjs page holding one plain entry.
inline std::string YjsTag(std::string_view entry = "doc") {
  return LiveTag("blockeditor", "{\"v\":1,\"y\":{\"" + std::string(entry) + "\":\"AAE=\"}}");
}

// A page around body lines, each line ended by eol.
inline std::string Page(std::string_view body, std::string_view eol = "\n") {
  std::string out = "<!doctype html>";
  out += eol;
  out += "<html><head><title>t</title></head>";
  out += eol;
  out += "<body>";
  out += eol;
  out += body;
  out += "</body></html>";
  out += eol;
  return out;
}

// A block-editor article on its own line with the given indent.
inline std::string Article(std::string_view indent, std::string_view eol = "\n", std::string_view rev = "7") {
  return std::string(indent) + "<article data-blockeditor data-rev=\"" + std::string(rev) + "\"><p>hi</p></article>" +
         std::string(eol);
}

// A hybrid value.
inline constexpr std::string_view kHybrid = R"({"blocks":{"b1":{"t":"p"}},"deleted":null})";

}  // namespace fernwick::pageadmission::testing
