// dataapi_harness: prints the data that a page's rules read, as compact JSON
// on one line, or the error as "error <code>: <text>" (exit status 1).
//
//   dataapi_harness PAGE [--token NAME] [--rules TEXT] [--version V] [--codecs]
//
// --codecs gives the read two test codecs: "tag" reads the element's tag
// name and its number of counted children, "refuse" refuses every read.
// Without --rules the page's rules tag for the token (default "api") is
// used, and a page without one prints "no rules tag". --rules gives rules in
// the relaxed syntax instead (version "1" unless --version says otherwise).
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/data/rules/codec.h"
#include "core/data/rules/document.h"
#include "core/data/values/errors.h"
#include "core/data/rules/texts.h"
#include "core/data/rules/extract.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/data/rules/rules_tag.h"
#include "core/data/values/value.h"
#include "lib/base/file_util.h"

namespace {

namespace dataapi = fernwick::dataapi;

// Reads {"tag": tag name, "children": counted children}.
class TagCodec : public dataapi::Codec {
 public:
  base::Result<dataapi::Value> Read(dataapi::Document&, html::Node* el, const dataapi::CodecContext&) const override {
    dataapi::Object o;
    o.Set("tag", dataapi::Value(el->is_element() ? el->tag() : std::string("#document")));
    o.Set("children", dataapi::Value(static_cast<int64_t>(dataapi::AdapterChildren(el).size())));
    return dataapi::Value(std::move(o));
  }
  base::Status Write(dataapi::Document&, html::Node*, const dataapi::Value&, const dataapi::CodecContext&) const override {
    return base::Ok();
  }
};

// Refuses every read.
class RefuseCodec : public dataapi::Codec {
 public:
  base::Result<dataapi::Value> Read(dataapi::Document&, html::Node*, const dataapi::CodecContext&) const override {
    return base::Fail(dataapi::CodecRefused("no-sheet", "This container holds no sheet."));
  }
  base::Status Write(dataapi::Document&, html::Node*, const dataapi::Value&, const dataapi::CodecContext&) const override {
    return base::Fail(dataapi::CodecRefused("no-sheet", "This container holds no sheet."));
  }
};

int Usage() {
  std::fprintf(stderr, "usage: dataapi_harness PAGE [--token NAME] [--rules TEXT] [--version V]\n");
  return 2;
}

int PrintError(const base::Error& e) {
  std::printf("error %s: %s\n", e.code().c_str(), e.message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string page_path = argv[1];
  std::string token(dataapi::kApiRulesToken), rules_text, version = "1";
  bool given_rules = false, codecs = false;
  for (int i = 2; i < argc; i++) {
    std::string_view arg = argv[i];
    if (arg == "--codecs") {
      codecs = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    if (arg == "--token") {
      token = argv[++i];
    } else if (arg == "--rules") {
      rules_text = argv[++i];
      given_rules = true;
    } else if (arg == "--version") {
      version = argv[++i];
    } else {
      return Usage();
    }
  }
  auto bytes = base::ReadFile(page_path);
  if (!bytes) return PrintError(bytes.error());
  auto doc = dataapi::ParseBytes(*bytes);
  if (!doc) return PrintError(doc.error());

  dataapi::Value rules;
  if (given_rules) {
    auto parsed = dataapi::ParseRelaxed(rules_text);
    if (!parsed) return PrintError(parsed.error());
    rules = std::move(*parsed);
  } else {
    auto tag = dataapi::FindRulesIn(*doc, token);
    if (!tag) return PrintError(tag.error());
    if (!tag->has_value()) {
      std::printf("no rules tag\n");
      return 0;
    }
    rules = std::move((*tag)->rules);
    version = (*tag)->version;
  }
  dataapi::ExtractOptions opts;
  opts.version = version;
  dataapi::Codecs table{{"tag", std::make_shared<TagCodec>()}, {"refuse", std::make_shared<RefuseCodec>()}};
  if (codecs) opts.codecs = &table;
  auto data = dataapi::ExtractWith(*doc, rules, opts);
  if (!data) return PrintError(data.error());
  auto json = dataapi::Marshal(*data);
  if (!json) return PrintError(json.error());
  std::printf("%s\n", json->c_str());
  return 0;
}
