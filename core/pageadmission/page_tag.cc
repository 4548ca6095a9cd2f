#include "core/pageadmission/page_tag.h"

#include <vector>

#include "core/pageadmission/live_tags.h"
#include "core/pageadmission/patterns.h"
#include "lib/base/strings.h"
#include "lib/html/tokenizer.h"

namespace fernwick::pageadmission {
namespace {

// A tag's name and its attributes; a repeated attribute keeps its last value.
std::map<std::string, std::string> TokenAttributes(const html::Token& t) {
  std::map<std::string, std::string> attrs;
  for (const html::TokenAttribute& a : t.attrs) attrs[a.name] = a.value;
  return attrs;
}

// The stack of open template and noscript elements whose content is skipped.
class SkippedRegions {
 public:
  // Updates the stack for one token.
  void See(const html::Token& t) {
    const bool skipper = t.name == "template" || t.name == "noscript";
    if (!skipper) return;
    if (t.type == html::TokenType::kStartTag && !t.self_closing) {
      open_.push_back(t.name);
    } else if (t.type == html::TokenType::kEndTag) {
      for (size_t i = open_.size(); i-- > 0;) {
        if (open_[i] == t.name) {
          open_.resize(i);
          break;
        }
      }
    }
  }
  bool inside() const { return !open_.empty(); }

 private:
  std::vector<std::string> open_;
};

bool StartTag(const html::Token& t, std::string_view name) {
  return t.type == html::TokenType::kStartTag && !t.self_closing && t.name == name;
}

bool AllSpace(std::string_view s) {
  for (char c : s) {
    if (!IsAsciiSpace(c)) return false;
  }
  return true;
}

size_t LineStart(std::string_view page, size_t at) {
  size_t nl = page.rfind('\n', at == 0 ? 0 : at - 1);
  if (at == 0 || nl == std::string_view::npos) return 0;
  return nl + 1;
}

}  // namespace

bool PageScript(const std::map<std::string, std::string>& attrs) {
  auto get = [&](const char* k) -> const std::string* {
    auto it = attrs.find(k);
    return it == attrs.end() ? nullptr : &it->second;
  };
  const std::string* merge = get("merge");
  if (!merge || *merge != "blockeditor" || get("src")) return false;
  const std::string* type = get("type");
  if (!type) return false;
  std::string_view tv = *type;
  if (size_t semi = tv.find(';'); semi != std::string_view::npos) tv = tv.substr(0, semi);
  const std::string lower = base::ToLower(base::TrimSpace(tv));
  if (lower != "application/json" && !base::HasSuffix(lower, "+json")) return false;
  const std::string* wisp = get("wisp");
  if (!wisp) return false;
  for (const std::string& w : base::Fields(*wisp)) {
    if (w == "live") return true;
  }
  return false;
}

PageTagSpan LocatePage(std::string_view page) {
  html::Tokenizer tok(page);
  html::Token t;
  SkippedRegions skipped;
  int open_articles = 0;
  int found = 0;
  bool open = false, inside_article = false, closed = false;
  PageTagSpan out;
  size_t start = 0, end = 0;
  while (tok.Next(&t)) {
    skipped.See(t);
    if (t.type == html::TokenType::kStartTag && t.name == "article" && !t.self_closing) {
      ++open_articles;
      if (!skipped.inside() && t.Attr("data-blockeditor")) ++out.articles;
    } else if (t.type == html::TokenType::kEndTag && t.name == "article") {
      if (open_articles > 0) --open_articles;
    } else if (StartTag(t, "script") && !skipped.inside() && !open && PageScript(TokenAttributes(t))) {
      start = t.span.begin;
      ++found;
      if (open_articles > 0) inside_article = true;
      open = true;
    } else if (t.type == html::TokenType::kEndTag && t.name == "script" && open) {
      end = t.span.end;
      open = false;
      closed = true;
    }
  }
  if (found == 1 && !inside_article && closed) {
    out.start = static_cast<ptrdiff_t>(start);
    out.end = end;
  }
  return out;
}

std::pair<ptrdiff_t, int> LocateArticle(std::string_view page) {
  html::Tokenizer tok(page);
  html::Token t;
  SkippedRegions skipped;
  int count = 0;
  size_t at = 0;
  while (tok.Next(&t)) {
    skipped.See(t);
    if (StartTag(t, "article") && !skipped.inside() && t.Attr("data-blockeditor")) {
      ++count;
      at = t.span.begin;
    }
  }
  return {count == 1 ? static_cast<ptrdiff_t>(at) : -1, count};
}

std::string PageRev(std::string_view page) {
  html::Tokenizer tok(page);
  html::Token t;
  SkippedRegions skipped;
  int count = 0;
  std::string rev;
  while (tok.Next(&t)) {
    skipped.See(t);
    if (t.type != html::TokenType::kStartTag || t.name != "article" || skipped.inside()) continue;
    auto attrs = TokenAttributes(t);
    if (!attrs.contains("data-blockeditor")) continue;
    if (++count == 1) rev = attrs["data-rev"];
  }
  return count == 1 ? rev : std::string();
}

namespace {

// The page tag's span when the page is "yjs" with exactly one article.
bool YjsPageTag(std::string_view page, PageTagSpan* span) {
  if (Inspect(page).kind != PageKind::kYjs) return false;
  *span = LocatePage(page);
  return span->start >= 0 && span->articles == 1;
}

}  // namespace

bool PageTag(std::string_view page, std::string* tag) {
  PageTagSpan span;
  if (!YjsPageTag(page, &span)) {
    tag->clear();
    return false;
  }
  tag->assign(page.substr(span.start, span.end - span.start));
  return true;
}

std::string StripPageTag(std::string_view page) {
  PageTagSpan span;
  if (!YjsPageTag(page, &span)) return std::string(page);
  size_t from = static_cast<size_t>(span.start), to = span.end;
  const size_t line_start = LineStart(page, from);
  size_t nl = page.find('\n', to);
  const size_t line_end = nl == std::string_view::npos ? page.size() : nl + 1;
  if (AllSpace(page.substr(line_start, from - line_start)) && AllSpace(page.substr(to, line_end - to))) {
    from = line_start;
    to = line_end;
  }
  std::string out;
  out.reserve(page.size() - (to - from));
  out.append(page.substr(0, from)).append(page.substr(to));
  return out;
}

std::string InsertPageTag(std::string_view page, std::string_view tag) {
  if (Inspect(page).kind != PageKind::kNone) return std::string(page);
  auto [at_signed, count] = LocateArticle(page);
  if (count != 1 || at_signed < 0) return std::string(page);
  const size_t at = static_cast<size_t>(at_signed);
  const size_t line_start = LineStart(page, at);
  const std::string_view indent = page.substr(line_start, at - line_start);
  std::string out;
  out.reserve(page.size() + tag.size() + indent.size() + 2);
  out.append(page.substr(0, at)).append(tag);
  if (AllSpace(indent)) {
    const bool crlf = line_start >= 2 && page[line_start - 2] == '\r';
    out.append(crlf ? "\r\n" : "\n").append(indent);
  }
  out.append(page.substr(at));
  std::string placed;
  if (!PageTag(out, &placed) || placed != tag || StripPageTag(out) != page) return std::string(page);
  return out;
}

}  // namespace fernwick::pageadmission
