// Fuzz target: the start-tag scanner never reads out of bounds, the edits
// undo exactly (stripping what was injected gives back the bytes), and
// banner stripping in one pass gives what removing the first complete block
// and starting again from the top gives.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/markup_scan.h"
#include "core/shared/html_edits/start_tag.h"

namespace {

using namespace fernwick::htmlutil;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "htmlutil fuzz: %s\n", what);
    abort();
  }
}

std::string StripOneBlockAtATime(std::string doc) {
  doc = StripOfflineBoot(std::move(doc));
  for (;;) {
    size_t start = doc.find(kBannerStart);
    if (start == std::string::npos) return doc;
    size_t end = doc.find(kBannerEnd, start + kBannerStart.size());
    if (end == std::string::npos) return doc;
    doc.erase(start, end + kBannerEnd.size() - start);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string doc(reinterpret_cast<const char*>(data), size);

  std::optional<TagSpan> tag = FindHtmlStartTag(doc);
  if (tag) {
    Check(tag->open + 5 < tag->close + 1 && tag->close < doc.size(), "tag span out of range");
    Check(EqualFoldAscii(std::string_view(doc).substr(tag->open, 5), "<html"), "tag does not start with <html");
    Check(doc[tag->close] == '>', "tag does not end with >");
  }
  (void)IsCompleteHTMLDocument(doc);
  Check(StripBanner(doc) == StripOneBlockAtATime(doc), "StripBanner differs from block-by-block removal");
  (void)ReadFernwickID(doc);

  // A page without the attributes the core injects. Removing an attribute
  // can join the bytes around it into a new one, so strip until nothing
  // changes (contrived inputs may need more rounds than allowed here).
  std::string page = doc;
  bool stable = false;
  for (int round = 0; round < 8 && !stable; round++) {
    std::string next = StripFernwickID(StripToken(page));
    stable = next == page;
    page = std::move(next);
  }
  if (!stable) return 0;
  std::string token = doc.substr(0, 12);
  std::string injected = InjectAppID(InjectDocumentETag(InjectToken(page, token), "0123456789abcdef"), "app\"<&");
  Check(StripToken(injected) == page, "StripToken does not undo the injections");
  std::string with_id = SetFernwickID(page, "3f2a1c9e-0b7d-4e65-a1f0-9c8d7e6b5a43");
  Check(StripFernwickID(with_id) == page, "StripFernwickID does not undo SetFernwickID");
  if (HasHTMLTag(page)) {
    Check(ReadFernwickID(with_id) == "3f2a1c9e-0b7d-4e65-a1f0-9c8d7e6b5a43", "page id not read back");
    Check(injected != page, "nothing injected into a page with a tag");
  }

  // Banner and boot tag, on pages that do not carry their marker texts.
  if (page.find(kBannerStart) == std::string::npos && page.find(kBannerEnd) == std::string::npos &&
      page.find(kOfflineBootTag) == std::string::npos) {
    std::string shown = InsertAtHeadStart(InjectBanner(page, WrapBanner("<p>banner</p>")), kOfflineBootTag);
    Check(StripBanner(shown) == page, "StripBanner does not undo the banner and boot tag");
  }
  return 0;
}
