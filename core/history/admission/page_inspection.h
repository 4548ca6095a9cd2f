// One look at a page for everything the page-tag and article checks read
// from it.
//
// A PageInspection runs the HTML tokenizer over the page once and keeps: the
// live page value tags of both name patterns, the page tag's span, the
// block-editor articles and the article's revision. The values of the
// block-editor tags are read (relaxed JSON)
// the first time the page's kind is asked for, and only then. Every check of
// a request that needs these hands the same inspection on, so a page is
// scanned once per request and its page value parsed at most once.
//
// Live tags are found by the same tokenizer walk as the articles (template
// and noscript content skipped by the article walk's stack, the first of
// repeated attributes counting), not by a tree
// parse: a script inside SVG or MathML content is taken as an HTML script,
// and a script start tag that a tree builder would drop (in a frameset) is
// still seen.
//
// The page's bytes must outlive the inspection. An inspection is not safe
// for use by two threads at once (the kind is worked out on first use).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/history/admission/live_tags.h"

namespace fernwick::pageadmission {

// Texts (in any ASCII letter case) that a page holds when an inspection can
// find anything in it: a script or an article start tag. And the word every
// live tag's merge attribute holds.
inline constexpr std::string_view kInspectedTags[] = {"<script", "<article"};
inline constexpr std::string_view kMergeWord = "merge";

// Where locatePage found the page tag.
struct PageTagSpan {
  ptrdiff_t start = -1;  // offset of the tag's "<", -1 when there is no page tag
  size_t end = 0;        // offset just past its </script>
  int articles = 0;      // the number of block-editor articles
};

// What the caller's own scan of a page already learnt about it.
struct PageMentions {
  bool tags = true;   // it holds one of kInspectedTags
  bool merge = true;  // it holds kMergeWord
};

class PageInspection {
 public:
  // Scans page once (see the file comment).
  explicit PageInspection(std::string_view page);
  // The same, told what the page mentions: a page without any of
  // kInspectedTags is not scanned at all.
  PageInspection(std::string_view page, PageMentions mentions);

  // The page inspected.
  std::string_view page() const { return page_; }
  // The live tags of one name pattern, in document order.
  const std::vector<RawTag>& Tags(TagNames names) const {
    return names == TagNames::kBlockEditor ? block_tags_ : old_tags_;
  }
  // Inspect: the kind, fault and tags; values read once.
  const Inspection& Kind() const;
  // claimsYPage and OldBlockeditorFormat.
  bool ClaimsYPage() const;
  bool OldFormat() const;
  // locatePage, locateArticle and PageRev.
  const PageTagSpan& Located() const { return located_; }
  std::pair<ptrdiff_t, int> Article() const { return {article_count_ == 1 ? article_at_ : -1, article_count_}; }
  const std::string& Rev() const { return rev_; }
  // Page tags seen outside skipped regions (locatePage's count), and the
  // articles open where the one block-editor article begins.
  int page_scripts() const { return page_scripts_; }
  int open_before_article() const { return open_before_article_; }

 private:
  std::string_view page_;
  std::vector<RawTag> block_tags_;
  std::vector<RawTag> old_tags_;
  PageTagSpan located_;
  int page_scripts_ = 0;
  ptrdiff_t article_at_ = -1;
  int article_count_ = 0;
  int open_before_article_ = 0;
  std::string rev_;
  mutable std::optional<Inspection> kind_;
};

// One-shot forms: each inspects page for a single answer.

// The live tags whose names are of the given kind, in document order.
std::vector<RawTag> LiveTags(std::string_view page, TagNames names);
// The page's kind, fault and tags (prefer handing one PageInspection to
// every check).
Inspection Inspect(std::string_view page);
// Whether some block-editor tag (ephemeral and repeated ones included) holds
// an object whose "v" is the number 1 and whose "y" is an object.
bool ClaimsYPage(std::string_view page);
// Whether the page carries the older page format (a page tag holding an
// object with "v" or "y").
bool OldBlockeditorFormat(std::string_view page);

}  // namespace fernwick::pageadmission
