#include "core/served/listing/listing_page.h"

namespace fernwick::servedlisting {
namespace {

constexpr std::string_view kSuffix = " - Corvanta Local";
constexpr std::string_view kRootHidden = "sites-versions";

constexpr std::string_view kSyncKeyHelp = "https://corvanta.app/help/sync-key";
constexpr std::string_view kIssues = "https://github.com/corvanta/corvanta-local/issues";
constexpr std::string_view kLocalSite = "https://corvanta.app/local";

std::string FolderIcon(std::string_view stroke) {
  std::string s =
      "<svg width=\"20\" height=\"20\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"";
  s += stroke;
  s += "\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\">"
       "<path d=\"M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2.5h8.5A1.5 1.5 0 0 1 21 9v8.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 "
       "1 3 17.5z\"/></svg>";
  return s;
}

constexpr std::string_view kGlobeIcon =
    "<svg width=\"20\" height=\"20\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"white\" stroke-width=\"2\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\"><circle cx=\"12\" cy=\"12\" r=\"9\"/>"
    "<path d=\"M3 12h18M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9c-2.5-2.5-3.8-5.5-3.8-9S9.5 5.5 12 3z\"/></svg>";

constexpr std::string_view kPageIcon =
    "<svg width=\"20\" height=\"20\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"white\" stroke-width=\"2\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\"><path d=\"M6 3h8l5 5v13H6z\"/>"
    "<path d=\"M14 3v5h5\"/></svg>";

constexpr std::string_view kSettingsIcon =
    "<svg width=\"20\" height=\"20\" viewBox=\"0 0 24 24\" fill=\"#B7BEFB\" aria-hidden=\"true\">"
    "<circle cx=\"5\" cy=\"12\" r=\"2\"/><circle cx=\"12\" cy=\"12\" r=\"2\"/><circle cx=\"19\" cy=\"12\" r=\"2\"/>"
    "</svg>";

bool Lower(char c) { return c >= 'a' && c <= 'z'; }
bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool Letter(char c) { return Lower(c) || Upper(c); }
bool Digit(char c) { return c >= '0' && c <= '9'; }

bool PageName(std::string_view name) { return name.ends_with(".html") || name.ends_with(".fernwick"); }

bool Unreserved(unsigned char c) {
  if (Letter(static_cast<char>(c)) || Digit(static_cast<char>(c))) return true;
  switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
      return true;
    default:
      return false;
  }
}

// The link of a path from the root: "/" + the path encoded by segment, escaped.
std::string Href(std::string_view rel) { return EscapeHTML("/" + EncodePathSegments(rel)); }

void AppendBreadcrumbs(std::string& out, std::string_view rel) {
  out += "<nav class=\"breadcrumbs\">";
  if (rel.empty()) {
    out += "<span class=\"breadcrumb-icon\">" + FolderIcon("#B7BEFB") + "</span>";
    out += "<span class=\"breadcrumb-current\">Home</span>";
    out += "</nav>";
    return;
  }
  out += "<a href=\"/\" class=\"breadcrumb-icon\">" + FolderIcon("#B7BEFB") + "</a>";
  size_t start = 0;
  while (true) {
    const size_t slash = rel.find('/', start);
    const std::string_view seg = rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start);
    out += "<span class=\"breadcrumb-separator\">/</span>";
    if (slash == std::string_view::npos) {
      out += "<span class=\"breadcrumb-current\">" + EscapeHTML(seg) + "</span>";
      break;
    }
    out += "<a href=\"" + Href(rel.substr(0, slash)) + "\" class=\"breadcrumb-link\">" + EscapeHTML(seg) + "</a>";
    start = slash + 1;
  }
  out += "</nav>";
}

void AppendSettings(std::string& out) {
  out += "<div class=\"settings-container\" id=\"settings\">"
         "<button type=\"button\" class=\"settings-btn\" aria-label=\"Settings\" "
         "onclick=\"document.getElementById('settings').classList.toggle('open')\">";
  out += kSettingsIcon;
  out += "</button><div class=\"settings-menu\">";
  const std::pair<std::string_view, std::string_view> items[] = {
      {"Get sync key", kSyncKeyHelp}, {"Report issues", kIssues}, {"Corvanta Local", kLocalSite}};
  for (const auto& [text, href] : items) {
    out += "<a class=\"menu-item\" href=\"";
    out += href;
    out += "\" target=\"_blank\" rel=\"noopener noreferrer\">";
    out += text;
    out += "</a>";
  }
  out += "</div></div>";
}

void AppendEntry(std::string& out, std::string_view rel, const ListingEntry& e) {
  const std::string path = rel.empty() ? e.name : std::string(rel) + "/" + e.name;
  out += "<a class=\"list-item\" href=\"" + Href(path) + "\"><span class=\"list-item-icon\">";
  if (e.is_dir) {
    out += FolderIcon("white");
  } else {
    out += PageName(e.name) ? kGlobeIcon : kPageIcon;
  }
  out += "</span><span class=\"list-item-link\">" + AddWordBreaks(EscapeHTML(e.name)) + "</span></a>";
  out += "<hr class=\"divider-dashed\">";
}

}  // namespace

std::string EscapeHTML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string AddWordBreaks(std::string_view escaped) {
  constexpr std::string_view kBreak = "<wbr>";
  // Steps one to three look at neighbouring characters of the text as it
  // stands after the step before; none of them meets a break it inserted.
  std::string a;
  a.reserve(escaped.size() + 16);
  for (char c : escaped) {
    a += c;
    if (c == '-' || c == '_' || c == '/') a += kBreak;
  }
  std::string b;
  b.reserve(a.size() + 16);
  for (size_t i = 0; i < a.size(); i++) {
    if (i > 0 && Lower(a[i - 1]) && Upper(a[i])) b += kBreak;
    b += a[i];
  }
  std::string c;
  c.reserve(b.size() + 16);
  for (size_t i = 0; i < b.size(); i++) {
    if (i > 0 && Letter(b[i - 1]) && Digit(b[i])) c += kBreak;
    c += b[i];
  }
  const size_t last = c.rfind('.');
  if (last == std::string::npos || c.find('.', 1) == std::string::npos) return c;
  std::string d;
  d.reserve(c.size() + 16);
  for (size_t i = 0; i < c.size(); i++) {
    if (i == last) d += kBreak;
    d += c[i];
    if (c[i] == '.' && i < last) d += kBreak;
  }
  return d;
}

std::string EncodeURIComponent(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string EncodePathSegments(std::string_view rel) {
  std::string out;
  out.reserve(rel.size());
  size_t start = 0;
  while (true) {
    const size_t slash = rel.find('/', start);
    out += EncodeURIComponent(rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start));
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

std::string RenderDirListing(std::string_view rel, const std::vector<ListingEntry>& entries) {
  std::vector<const ListingEntry*> dirs, files;
  for (const ListingEntry& e : entries) {
    if (e.name.empty() || e.name[0] == '.') continue;
    if (rel.empty() && e.name == kRootHidden) continue;
    (e.is_dir ? dirs : files).push_back(&e);
  }
  std::string out;
  out.reserve(2048 + (dirs.size() + files.size()) * 600);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<title>";
  out += rel.empty() ? std::string("Home") : EscapeHTML(rel);
  out += kSuffix;
  out += "</title>\n"
         "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"32x32\">\n"
         "<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n"
         "<link rel=\"icon\" href=\"/favicon.png\" type=\"image/png\" sizes=\"32x32\">\n"
         "<link rel=\"stylesheet\" href=\"/__templates/directory-listing.css\">\n"
         "</head>\n<body>\n<div class=\"container\">\n<header class=\"header\">";
  AppendBreadcrumbs(out, rel);
  AppendSettings(out);
  out += "</header>\n<div class=\"file-list\">";
  if (dirs.empty() && files.empty()) {
    out += "<p class=\"empty-message\">This directory is empty</p>";
  } else {
    out += "<hr class=\"divider-dashed\">";
    for (const ListingEntry* e : dirs) AppendEntry(out, rel, *e);
    for (const ListingEntry* e : files) AppendEntry(out, rel, *e);
  }
  out += "</div>\n</div>\n<script>\n"
         "document.addEventListener('click', function (e) {\n"
         "  var s = document.getElementById('settings');\n"
         "  if (s && !s.contains(e.target)) s.classList.remove('open');\n"
         "});\n</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace fernwick::servedlisting
