// Fuzz target: a page with a list, changed by inserting the input's text at
// a place it names (and taking out a few bytes there). Whenever the changed
// page is read from the earlier read, that read must equal a whole read of
// the changed page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/data/rules/changed_read.h"
#include "core/data/rules/read_document.h"

namespace {

namespace dataapi = fernwick::dataapi;

const char* const kRules[] = {
    R"({"title": "h1", "todos": ["#todos li", "."]})",
    R"({"todos": ["ul > li.t", {"id": "@data-id", "text": ":scope > span", "tags": ["b", "."], "n": "@title"}]})",
    R"({"t": "h1@title", "x": "footer[]", "todos": ["main li", {"html": "@innerHTML", "on": "input@checked"}]})",
    R"({"todos": ["li", "."], "more": ["footer p", "."]})",
    R"({"todos": ["#todos > *", {"v": "@value", "t": "."}]})",
};

std::string Page(std::string_view rules) {
  std::string out = "<!DOCTYPE html>\n<html><head><script type=\"application/json\" data-rules-name=\"api\" "
                    "data-rules-version=\"1\">";
  out += rules;
  out += "</script></head>\n<body>\n<h1 title=\"T\">Board</h1>\n<main><ul id=\"todos\">\n";
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    out += "  <li class=\"t\" data-id=\"" + n + "\"><span>task " + n + "</span> <b>x</b><input type=checkbox" +
           (i % 2 ? " checked" : "") + "></li>\n";
  }
  out += "</ul></main>\n<footer><p>f</p></footer>\n</body></html>\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::string before = Page(kRules[data[0] % std::size(kRules)]);
  auto read = dataapi::ReadGuardDocumentRecorded(before);
  if (!read || read->record == nullptr) return 0;
  const size_t at = ((size_t{data[1]} << 8) | data[2]) % before.size();
  const size_t cut = std::min<size_t>(data[3] % 32, before.size() - at);
  std::string after = before;
  after.replace(at, cut, reinterpret_cast<const char*>(data + 4), size - 4);
  auto changed = dataapi::ReadChangedList(*read->record, before, read->read.result.Data, after);
  if (!changed) return 0;
  auto whole = dataapi::ReadGuardDocument(after);
  if (!whole || dataapi::Marshal(changed->data) != dataapi::Marshal(whole->result.Data)) abort();
  return 0;
}
