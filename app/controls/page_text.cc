#include "app/controls/page_text.h"

#include "app/unicode/sanitize.h"

namespace fernwick::app::controls::RequestControls {

using unicode::Sanitize;

std::string cleanText(std::string_view text) { return Sanitize(text, true, false); }

std::string cleanDiffLine(std::string_view text) { return Sanitize(text, false, true); }

std::vector<std::string> cleanList(const std::optional<std::vector<std::string>>& texts) {
  std::vector<std::string> out;
  if (!texts) return out;
  out.reserve(texts->size());
  for (const std::string& t : *texts) {
    std::string clean = cleanText(t);
    if (!clean.empty()) out.push_back(std::move(clean));
  }
  return out;
}

}  // namespace fernwick::app::controls::RequestControls
