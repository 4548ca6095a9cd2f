#include "core/agents/ai_edit/mock.h"

#include <chrono>

#include "lib/base/strings.h"

namespace fernwick::aiedit {

namespace {

constexpr size_t kSlice = 48;
constexpr auto kPause = std::chrono::milliseconds(30);

bool WordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Finds the markers "[mock:WORD]" in one pass: the text without them and
// the first marker's word.
std::pair<std::string, std::string> StripMarkers(std::string_view s) {
  static constexpr std::string_view kOpen = "[mock:";
  std::string text, first;
  size_t i = 0;
  while (i < s.size()) {
    if (s.substr(i, kOpen.size()) == kOpen) {
      size_t j = i + kOpen.size();
      while (j < s.size() && WordChar(s[j])) ++j;
      if (j > i + kOpen.size() && j < s.size() && s[j] == ']') {
        if (first.empty()) first = std::string(s.substr(i + kOpen.size(), j - i - kOpen.size()));
        i = j + 1;
        continue;
      }
    }
    text += s[i++];
  }
  return {text, first};
}

std::string EscapeText(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Where the closing tag of tag stands at the very end of markup (white
// space after it allowed); npos when it does not.
size_t ClosingTagAtEnd(std::string_view markup, std::string_view tag) {
  if (tag.empty()) return std::string_view::npos;
  size_t end = markup.size();
  while (end > 0 && std::string_view(" \t\n\r\f\v").find(markup[end - 1]) != std::string_view::npos) --end;
  std::string closing = "</" + std::string(tag) + ">";
  if (end < closing.size()) return std::string_view::npos;
  size_t at = end - closing.size();
  if (!base::EqualFold(markup.substr(at, closing.size()), closing)) return std::string_view::npos;
  return at;
}

}  // namespace

std::pair<std::string, std::string> MockReply(std::string_view request, const Payload& p) {
  auto [text, stop] = StripMarkers(request);
  if (stop.empty()) stop = "end_turn";
  std::string insert = "  <p class=\"mock-edit\">mock edit: " + EscapeText(base::TrimSpace(text)) + "</p>\n</" + p.tag + ">";
  std::string reply = p.element_html;
  size_t at = ClosingTagAtEnd(reply, p.tag);
  if (at != std::string::npos) reply = reply.substr(0, at) + insert;
  return {reply, stop};
}

base::Result<Result> MockStream(const base::Context& ctx, std::string_view request, std::string_view model_label,
                                const DeltaFn& delta, const Payload& p) {
  auto [reply, stop] = MockReply(request, p);
  for (size_t i = 0; i < reply.size(); i += kSlice) {
    TRY(ctx.Err());
    if (delta) delta(std::string_view(reply).substr(i, kSlice));
    if (ctx.WaitFor(kPause)) return base::Fail(ctx.Err().error());
  }
  return Result{reply, fmt::format("mock({})", model_label), stop};
}

}  // namespace fernwick::aiedit
