// The one tokenizer pass of a PageInspection.
#include "core/history/admission/page_inspection.h"

#include <emmintrin.h>

#include <map>

#include "lib/html/plain_read.h"
#include "lib/html/tokenizer.h"

namespace fernwick::pageadmission {
namespace {

// The stack of open template and noscript elements whose content is skipped
// by the article walk.
class SkippedRegions {
 public:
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

// A tag's attributes, a repeated one keeping its last value (as the article
// walk reads them).
std::map<std::string, std::string> LastAttributes(const html::Token& t) {
  std::map<std::string, std::string> attrs;
  for (const html::TokenAttribute& a : t.attrs) attrs[a.name] = a.value;
  return attrs;
}

// What a page mentions, in one pass: "merge" and "<article" in any ASCII
// letter case. A page with neither yields nothing to an inspection (live
// tags and the page tag need a merge attribute; articles their start tag),
// so it is not scanned.
PageMentions MentionsOf(std::string_view page) {
  static constexpr std::string_view kArticle = "<article";
  bool merge = false, article = false;
  auto at = [&](size_t i, std::string_view word) {
    if (page.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      if ((page[i + k] | 0x20) != (word[k] | 0x20)) return false;
    }
    return true;
  };
  auto look = [&](size_t i) {
    const char c = static_cast<char>(page[i] | 0x20);
    if (c == 'm' && !merge) merge = at(i, kMergeWord);
    else if (page[i] == '<' && !article) article = at(i, kArticle);
  };
  // Sixteen bytes at a glance: only an "m" (of either case) or a "<" can
  // begin either word.
  const __m128i lower = _mm_set1_epi8(0x20), m = _mm_set1_epi8('m'), lt = _mm_set1_epi8('<');
  size_t i = 0;
  for (; i + 16 <= page.size() && !(merge && article); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page.data() + i));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, lower), m), _mm_cmpeq_epi8(v, lt))));
    for (; mask != 0; mask &= mask - 1) look(i + static_cast<size_t>(__builtin_ctz(mask)));
  }
  for (; i < page.size() && !(merge && article); ++i) look(i);
  return PageMentions{merge || article, merge};
}

// The tags the walk looks at; it passes over every other one.
bool Watched(std::string_view name) {
  return name == "article" || name == "script" || name == "template" || name == "noscript";
}

// Moves the tokenizer past the text and the plain tags of other names that
// come next: none of them changes what the walk keeps, and most of a page
// is made of them. A tag the tokenizer reads its own way (a raw-text
// element's, one with capitals or repeated attributes, a comment) is left
// to it, as is the content of a raw-text element.
void PassOver(std::string_view page, html::Tokenizer& tok, html::PlainTag& tag) {
  if (!tok.in_data()) return;
  size_t at = tok.offset();
  while (at < page.size() && html::plain_read::ReadPlainTagAfterText(page, &at, &tag) &&
         !Watched(page.substr(tag.name.begin, tag.name.size())))
    at = tag.span.end;
  tok.SkipTo(at);
}

}  // namespace

PageInspection::PageInspection(std::string_view page) : PageInspection(page, MentionsOf(page)) {}

PageInspection::PageInspection(std::string_view page, PageMentions mentions) : page_(page) {
  if (!mentions.tags) return;
  const bool merge = mentions.merge;
  html::Tokenizer tok(page);
  html::Token t;
  html::PlainTag plain;
  SkippedRegions skipped;
  int open_articles = 0;
  bool page_open = false, inside_article = false, closed = false;
  size_t start = 0, end = 0;
  RawTag* live = nullptr;  // the live tag whose text is being read
  int revs = 0;
  // Only a live tag's text is read: the rest is not decoded.
  for (;;) {
    tok.set_skip_text(live == nullptr);
    if (live == nullptr) PassOver(page, tok, plain);
    if (!tok.Next(&t)) break;
    skipped.See(t);
    const bool outside = !skipped.inside();
    if (t.type == html::TokenType::kText) {
      if (live != nullptr) live->text += t.data;
      continue;
    }
    // Anything but text ends a script's content.
    live = nullptr;
    if (t.type == html::TokenType::kStartTag && t.name == "article") {
      const bool marked = t.Attr("data-blockeditor") != nullptr;
      if (outside && marked && ++revs == 1) rev_ = LastAttributes(t)["data-rev"];
      if (t.self_closing) continue;
      if (outside && marked) {
        ++located_.articles;
        ++article_count_;
        article_at_ = static_cast<ptrdiff_t>(t.span.begin);
        open_before_article_ = open_articles;
      }
      ++open_articles;
    } else if (t.type == html::TokenType::kEndTag && t.name == "article") {
      if (open_articles > 0) --open_articles;
    } else if (t.type == html::TokenType::kStartTag && t.name == "script") {
      if (outside && merge) {
        RawTag raw;
        if (LiveTagOf(t, TagNames::kBlockEditor, &raw)) {
          block_tags_.push_back(std::move(raw));
          live = &block_tags_.back();
        } else if (LiveTagOf(t, TagNames::kOldPage, &raw)) {
          old_tags_.push_back(std::move(raw));
          live = &old_tags_.back();
        }
      }
      if (outside && !t.self_closing && !page_open && PageScript(LastAttributes(t))) {
        start = t.span.begin;
        ++page_scripts_;
        if (open_articles > 0) inside_article = true;
        page_open = true;
      }
    } else if (t.type == html::TokenType::kEndTag && t.name == "script" && page_open) {
      end = t.span.end;
      page_open = false;
      closed = true;
    }
  }
  if (revs != 1) rev_.clear();
  if (page_scripts_ == 1 && !inside_article && closed) {
    located_.start = static_cast<ptrdiff_t>(start);
    located_.end = end;
  }
}

const Inspection& PageInspection::Kind() const {
  if (!kind_) kind_ = InspectTags(block_tags_);
  return *kind_;
}

bool PageInspection::ClaimsYPage() const { return ClaimsYPageTags(block_tags_); }

bool PageInspection::OldFormat() const { return OldBlockeditorFormatTags(old_tags_); }

std::vector<RawTag> LiveTags(std::string_view page, TagNames names) {
  return PageInspection(page).Tags(names);
}

Inspection Inspect(std::string_view page) { return PageInspection(page).Kind(); }

bool ClaimsYPage(std::string_view page) { return PageInspection(page).ClaimsYPage(); }

bool OldBlockeditorFormat(std::string_view page) { return PageInspection(page).OldFormat(); }

}  // namespace fernwick::pageadmission
