#include "core/codeset/codeset.h"

#include "core/codeset/first_form.h"
#include "lib/base/quote.h"
#include "lib/html/parse.h"

namespace fernwick::codeset {

namespace {

base::Result<std::unique_ptr<html::Document>> ParsePage(std::string_view document) {
  if (document.starts_with("\xFE\xFF") || document.starts_with("\xFF\xFE")) {
    return base::Fail("codeset: the file starts with a UTF-16 byte order mark");
  }
  return html::Parse(document);
}

std::string QuotedList(const Fields& f, size_t from) {
  std::string out;
  for (size_t i = from; i + 1 < f.size(); i += 2) out += " " + f[i] + "=" + base::Quote(f[i + 1]);
  return out;
}

std::string Readable(const Fields& f) {
  const std::string& kind = f[0];
  if (kind == "tag") return "tag " + f[1] + QuotedList(f, 2);
  if (kind == "tool") {
    std::string out = "tool";
    for (size_t i = 1; i + 1 < f.size(); i += 2) {
      if (!f[i + 1].empty()) out += "\n" + f[i] + ": " + f[i + 1];
    }
    return out;
  }
  if (kind == "script") return "script" + QuotedList(f, 2) + (f[1].empty() ? "" : "\n" + f[1]);
  if (kind == "data-script") return "data-script" + (f[1].empty() ? "" : "\n" + f[1]);
  return f[1] + " " + f[2] + "=" + base::Quote(f[3]);
}

}  // namespace

base::Result<Set> Of(std::string_view document) {
  auto doc = ParsePage(document);
  if (!doc) return base::Fail(doc.error());
  Set set;
  FirstForm((*doc)->root(), set);
  SecondForm((*doc)->root(), set);
  return set;
}

base::Result<std::vector<std::string>> PartsV2(std::string_view document) {
  auto doc = ParsePage(document);
  if (!doc) return base::Fail(doc.error());
  Set set;
  std::vector<Fields> parts;
  SecondForm((*doc)->root(), set, &parts);
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const Fields& f : parts) out.push_back(Readable(f));
  return out;
}

std::string_view PartKind(std::string_view readable) {
  std::string_view line = readable.substr(0, readable.find('\n'));
  if (line == "script" || line == "data-script" || line == "tool" || line.starts_with("script ") ||
      line.starts_with("tool ")) {
    return "script";
  }
  if (line.starts_with("tag ")) return "tag";
  return "attr";
}

}  // namespace fernwick::codeset
