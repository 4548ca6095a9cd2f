#include "core/served/storage/page_split.h"

#include <vector>

#include "core/history/admission/floor.h"
#include "core/history/admission/page_inspection.h"
#include "lib/base/needles.h"
#include "lib/html/tokenizer.h"

namespace fernwick::served {
namespace {

// The last value of a repeated attribute, or nullptr.
const html::TokenAttribute* LastAttr(const html::Token& t, std::string_view name) {
  const html::TokenAttribute* found = nullptr;
  for (const auto& a : t.attrs)
    if (a.name == name) found = &a;
  return found;
}

bool HasWord(std::string_view text, std::string_view word) {
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                text[at] == '\f'))
      ++at;
    size_t end = at;
    while (end < text.size() && !(text[end] == ' ' || text[end] == '\t' || text[end] == '\n' ||
                                  text[end] == '\r' || text[end] == '\f'))
      ++end;
    if (end > at && text.substr(at, end - at) == word) return true;
    at = end;
  }
  return false;
}

bool IsLiveScript(const html::Token& t) {
  const auto* merge = LastAttr(t, "merge");
  const auto* wisp = LastAttr(t, "wisp");
  return merge && wisp && merge->value == "blockeditor" && HasWord(wisp->value, "live");
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// The offset where the line holding pos begins.
size_t LineStart(std::string_view page, size_t pos) {
  while (pos > 0 && page[pos - 1] != '\n' && page[pos - 1] != '\r') --pos;
  return pos;
}

bool OnlyBlanks(std::string_view s) {
  for (char c : s)
    if (!Blank(c)) return false;
  return true;
}

// The span to cut for the element [start, end): its whole lines when it
// stands alone on them, else the element.
std::pair<size_t, size_t> PageTagSpan(std::string_view page, size_t start, size_t end) {
  const size_t line = LineStart(page, start);
  if (!OnlyBlanks(page.substr(line, start - line))) return {start, end};
  size_t after = end;
  while (after < page.size() && Blank(page[after])) ++after;
  if (after == page.size()) return {line, after};
  if (page[after] == '\r') return {line, after + (after + 1 < page.size() && page[after + 1] == '\n' ? 2 : 1)};
  if (page[after] == '\n') return {line, after + 1};
  return {start, end};
}

std::string_view NewlineBefore(std::string_view page, size_t line_start) {
  if (line_start == 0) {
    for (size_t i = 0; i < page.size(); ++i) {
      if (page[i] == '\r') return i + 1 < page.size() && page[i + 1] == '\n' ? "\r\n" : "\r";
      if (page[i] == '\n') return "\n";
    }
    return "\n";
  }
  if (page[line_start - 1] == '\n') return line_start >= 2 && page[line_start - 2] == '\r' ? "\r\n" : "\n";
  return "\r";
}

bool HtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string QuoteAttr(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '"') {
      out += "&quot;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

bool MayHoldRegion(std::string_view page) {
  // Attribute names match in any case; one pass, no tokenizing. What else
  // the needle lets through is only a page that may hold a region.
  static const base::NeedleSet kRegion({{kRegionMarker, true}});
  return kRegion.Find(page) != 0;
}

SplitPosition LocatePageSplit(std::string_view page) {
  SplitPosition pos;
  std::vector<std::string> stack;  // open template and noscript elements
  int depth = 0;
  int region_depth = -1;  // depth before the first region while it is open
  bool region_open = false, script_open = false, first_script_open = false;
  html::Tokenizer tok(page);
  tok.set_skip_text(true);
  html::Token t;
  while (tok.Next(&t)) {
    if (t.type == html::TokenType::kStartTag) {
      if (t.name == "template" || t.name == "noscript") {
        stack.push_back(t.name);
        continue;
      }
      if (t.name == "article") {
        const int before = depth;
        if (!t.self_closing) ++depth;
        if (stack.empty() && LastAttr(t, "data-blockeditor")) {
          if (++pos.regions == 1) {
            pos.region_start = static_cast<ptrdiff_t>(t.span.begin);
            const auto* rev = LastAttr(t, "data-rev");
            pos.rev = rev ? rev->value : "";
            if (t.self_closing) {
              pos.region_end = t.span.end;
            } else {
              region_open = true;
              region_depth = before;
            }
          }
        }
      } else if (t.name == "script" && stack.empty() && !script_open && IsLiveScript(t)) {
        script_open = true;
        if (++pos.scripts == 1) {
          pos.script_start = static_cast<ptrdiff_t>(t.span.begin);
          first_script_open = true;
        }
      }
    } else if (t.type == html::TokenType::kEndTag) {
      if (t.name == "template" || t.name == "noscript") {
        for (size_t i = stack.size(); i > 0; --i) {
          if (stack[i - 1] == t.name) {
            stack.resize(i - 1);
            break;
          }
        }
      } else if (t.name == "article") {
        if (depth > 0) --depth;
        if (region_open && depth <= region_depth) {
          pos.region_end = t.span.end;
          region_open = false;
        }
      } else if (t.name == "script" && script_open) {
        script_open = false;
        if (first_script_open) {
          pos.script_end = t.span.end;
          first_script_open = false;
        }
      }
    }
  }
  if (region_open) pos.region_end = page.size();
  if (first_script_open) pos.script_end = page.size();
  return pos;
}

std::string PageRevOf(std::string_view page) {
  if (!MayHoldRegion(page)) return "";
  SplitPosition pos = LocatePageSplit(page);
  return pos.regions == 1 ? pos.rev : "";
}

std::pair<std::string, std::optional<PageRecord>> SplitPage(std::string_view page) {
  if (!MayHoldRegion(page)) return {std::string(page), std::nullopt};
  const SplitPosition pos = LocatePageSplit(page);
  if (pos.regions != 1 || pos.scripts != 1 || pos.rev.empty()) return {std::string(page), std::nullopt};
  const size_t rs = static_cast<size_t>(pos.region_start), ss = static_cast<size_t>(pos.script_start);
  const bool apart = ss >= pos.region_end || pos.script_end <= rs;
  if (!apart) return {std::string(page), std::nullopt};
  if (pageadmission::Inspect(page).kind != pageadmission::PageKind::kYjs) return {std::string(page), std::nullopt};
  auto [cut_from, cut_to] = PageTagSpan(page, ss, pos.script_end);
  std::string file;
  file.reserve(page.size() - (cut_to - cut_from));
  file.append(page.substr(0, cut_from));
  file.append(page.substr(cut_to));
  return {std::move(file), PageRecord{1, pos.rev, std::string(page.substr(ss, pos.script_end - ss))}};
}

std::string ComposePage(std::string_view file, const std::optional<PageRecord>& record) {
  if (!record || record->V != 1 || record->Rev.empty() || !MayHoldRegion(file)) return std::string(file);
  const SplitPosition pos = LocatePageSplit(file);
  if (pos.regions != 1 || pos.rev != record->Rev) return std::string(file);
  if (pageadmission::Inspect(file).kind != pageadmission::PageKind::kNone) return std::string(file);
  const size_t at = static_cast<size_t>(pos.region_start);
  const size_t line = LineStart(file, at);
  std::string insert = record->Tag;
  if (OnlyBlanks(file.substr(line, at - line))) {
    insert += NewlineBefore(file, line);
    insert += file.substr(line, at - line);
  }
  std::string out;
  out.reserve(file.size() + insert.size());
  out.append(file.substr(0, at));
  out.append(insert);
  out.append(file.substr(at));
  return out;
}

std::pair<std::string, bool> StampPageRev(std::string_view page, std::string_view rev, int64_t floor) {
  if (rev.empty() || !MayHoldRegion(page)) return {std::string(page), false};
  const SplitPosition pos = LocatePageSplit(page);
  if (pos.regions != 1) return {std::string(page), false};
  const size_t start = static_cast<size_t>(pos.region_start);
  // The start tag ends at the first ">" outside quotes.
  size_t close = std::string_view::npos;
  char quote = 0;
  for (size_t i = start; i < page.size(); ++i) {
    const char c = page[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      close = i;
      break;
    }
  }
  if (close == std::string_view::npos) return {std::string(page), false};
  // Read the attributes after the tag name.
  size_t i = start + 1;
  while (i < close && !HtmlSpace(page[i]) && page[i] != '/' && page[i] != '>') ++i;
  size_t rev_from = std::string_view::npos, rev_to = 0;
  while (i < close) {
    while (i < close && HtmlSpace(page[i])) ++i;
    if (i >= close || page[i] == '/') break;
    const size_t name_from = i;
    while (i < close && !HtmlSpace(page[i]) && page[i] != '/' && page[i] != '=' && page[i] != '>') ++i;
    std::string name(page.substr(name_from, i - name_from));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    size_t end = i;
    if (i < close && page[i] == '=') {
      ++i;
      if (i < close && (page[i] == '"' || page[i] == '\'')) {
        const char q = page[i];
        const size_t q_end = page.find(q, i + 1);
        i = (q_end == std::string_view::npos || q_end > close) ? close : q_end + 1;
      } else {
        while (i < close && !HtmlSpace(page[i]) && page[i] != '>') ++i;
      }
      end = i;
    }
    if (name.empty()) {
      ++i;  // a stray character: step over it
      continue;
    }
    if (name == "data-rev" && rev_from == std::string_view::npos) {
      rev_from = name_from;
      rev_to = end;
    }
  }
  const std::string attr = "data-rev=\"" + QuoteAttr(rev) + "\"";
  std::string out;
  if (rev_from != std::string_view::npos) {
    out = std::string(page.substr(0, rev_from)) + attr + std::string(page.substr(rev_to));
  } else {
    out = std::string(page.substr(0, close)) + " " + attr + std::string(page.substr(close));
  }
  return {pageadmission::WithPageFormatFloor(out, floor), true};
}

}  // namespace fernwick::served
