#include "core/program/new_app/page.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "lib/base/strings.h"
#include "lib/html/tokenizer.h"

namespace fernwick::newapp {

namespace {

constexpr std::string_view kSystem = R"(You write one complete HTML file that works as a small app, made from one sentence in which a person describes what they want. Fernwick saves your answer as an HTML file on {computer} and offers to install it as {app}.

Answer with the HTML file only: start with <!DOCTYPE html> and end with </html>. No Markdown fences, no words before or after it.

Rules for the file:
- The html start tag carries lang="en" and the attribute autosave, so the page saves itself.
- In the head, load the page runtime WispJS with exactly one script tag: <script src="https://wispjs.fernwick.dev/v1/wisp.js"></script>. Load nothing else from outside: no other scripts, style sheets, fonts or images. Put all CSS in one style element and all other script inline.
- Give it a title of two or three words that names the app.
- Keep all of the person's data in the page itself: text in elements, settings in attributes, form controls marked with the persist attribute, and a data-id on each repeated item. Never use local storage, IndexedDB or cookies.
- Never rewrite saved content when the page starts; change the markup only when the person acts.
- Put controls that only make sense while editing behind the attribute show-when:editmode="true".
- Look calm and plain: system fonts, one accent colour, comfortable spacing, and a layout that works from 360 pixels wide.
- Use app powers only as the description needs them. Declare them in the head in a script of type "text/x-wisp-app" holding JSON with a window size and a can list, for example {"window":{"width":420,"height":560},"can":["notifications"]}. The powers are notifications, clipboard, shortcuts, menu-bar, always-on-top, files and full-access; ask for full-access only when the app must run commands or read and write files anywhere. In script, use(power) returns the power's feature object, or null in a browser tab or when the person said no: always handle null. notifications shows a notification; clipboard writes and reads clipboard text; shortcuts registers a shortcut such as CmdOrCtrl+Shift+J with a handler; menu-bar adds a menu-bar item with a title, a menu of id and label pairs, a keep-running flag and a selection handler; always-on-top keeps the window above others; files lets the person choose a folder or a file; full-access runs a command and reads a text file. Two powers need no declaration: the app's window title and badge, and an AI ask with a prompt.
- Measure time with the clock, never by counting timer ticks: timers slow down while the window is closed.
)";

bool SlugChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string SystemFor(std::string_view os) {
  std::string_view computer = "their Linux computer", app = "its own Linux app";
  if (os == "windows") {
    computer = "their Windows PC";
    app = "its own Windows app";
  }
  std::string text(kSystem);
  for (auto [from, to] : {std::pair{std::string_view("{computer}"), computer}, {"{app}", app}}) {
    if (size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

base::Result<std::string> HTMLOf(std::string_view answer) {
  static const RE2 kStart(R"(((?i)<!doctype\s+html|<html[\s>]))");
  static const RE2 kEnd(R"(((?i)</html\s*>))");
  re2::StringPiece start;
  if (!RE2::PartialMatch(answer, kStart, &start)) return base::Fail("the answer held no HTML file");
  const size_t from = static_cast<size_t>(start.data() - answer.data());
  // The last end tag: each search starts where the one before ended.
  re2::StringPiece rest(answer.data() + from, answer.size() - from), end;
  size_t to = std::string_view::npos;
  while (RE2::FindAndConsume(&rest, kEnd, &end)) {
    to = static_cast<size_t>(end.data() + end.size() - answer.data());
  }
  if (to == std::string_view::npos) return base::Fail("the answer held no HTML file");
  if (to - from > kMaxFileBytes) {
    return base::Fail(fmt::format("the HTML file is {} bytes, more than {}", to - from, kMaxFileBytes));
  }
  return std::string(answer.substr(from, to - from)) + "\n";
}

std::string TitleOf(std::string_view page) {
  html::Tokenizer t(page.substr(0, kTitleScan));
  bool in_title = false;
  for (html::Token tok; t.Next(&tok);) {
    if (!in_title) {
      in_title = tok.type == html::TokenType::kStartTag && tok.name == "title";
      continue;
    }
    if (tok.type == html::TokenType::kText) return base::TrimSpace(tok.data);
    return "";
  }
  return "";
}

std::string SlugOf(std::string_view title) {
  std::string stem;
  bool gap = false;
  for (char raw : title) {
    char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw - 'A' + 'a') : raw;
    if (!SlugChar(c)) {
      gap = true;
      continue;
    }
    if (gap && !stem.empty()) stem += '-';
    gap = false;
    stem += c;
    if (stem.size() >= kStemStop) break;
  }
  return stem.empty() ? "new-app" : stem;
}

}  // namespace fernwick::newapp
