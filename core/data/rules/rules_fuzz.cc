// Fuzz target: any text as rules and as a selector. Rules that read are
// extracted from a small page, which must render the same before and after,
// give JSON, and fail only with this package's error kinds. A selector that
// compiles must find through the quick walk exactly what matching and then
// hiding the invisible elements finds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/data/values/errors.h"
#include "core/data/rules/extract.h"
#include "core/data/rules/find.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/data/rules/selector_gate.h"
#include "core/data/rules/serialize.h"
#include "core/data/rules/texts.h"

namespace {

namespace dataapi = fernwick::dataapi;

const char kPage[] =
    "<!DOCTYPE html><html><head><script data-rules-name=api data-rules-version=1>{a: h1}</script></head>"
    "<body><h1 title=T style='--x: 1'>Title</h1><ul id=l><li class=x data-v=Q>a<b>1</b></li>"
    "<li no-data><b>2</b></li><li class='x y'><input type=checkbox checked>c</li></ul>"
    "<div cms-template><p>cms</p></div><div wisp='editor-ui'><p>ui</p></div>"
    "<select><option>o1<option selected>o2</select><template><p>t</p></template>"
    "<p lang=en-US>caf\xC3\xA9</p></body></html>";

bool KnownKind(const base::Error& e) {
  for (std::string_view code : {dataapi::kRulesParseError, dataapi::kSelectorError, dataapi::kUnsupportedSelector,
                                dataapi::kMaxRuleDepthExceeded, dataapi::kUnknownCodec}) {
    if (e.Is(code)) return true;
  }
  return false;
}

bool Hidden(const html::Node* m) {
  if (m->IsHtml("script") && m->HasAttribute(dataapi::kRulesNameAttr)) return true;
  for (const html::Node* n = m; n != nullptr && n->is_element(); n = n->parent()) {
    if (n->HasAttribute(dataapi::kCmsTemplateAttr) || dataapi::IsNoData(n)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  static auto doc = dataapi::ParseBytes(kPage);
  static const std::string rendered = dataapi::OuterHTML(*doc, doc->Root());

  auto rules = dataapi::ParseRelaxed(in);
  if (rules) {
    dataapi::ExtractOptions opts;
    opts.version = "2";
    auto v = dataapi::ExtractWith(*doc, *rules, opts);
    if (v) {
      if (!dataapi::Marshal(*v)) abort();
    } else if (!KnownKind(v.error())) {
      abort();
    }
    if (dataapi::OuterHTML(*doc, doc->Root()) != rendered) abort();
  } else if (!rules.error().Is(dataapi::kRulesParseError)) {
    abort();
  }

  auto cs = dataapi::CompileSelector(in);
  if (!cs) {
    if (!dataapi::IsSelectorFailure(cs.error())) abort();
    return 0;
  }
  for (html::Node* ctx : {doc->Root(), doc->Root()->first_child()->next_sibling()}) {
    dataapi::Finder finder;
    auto quick = finder.All(ctx, in);
    auto matched = cs->Match(ctx);
    if (quick.has_value() != matched.has_value()) abort();
    if (!quick) continue;
    std::vector<html::Node*> visible;
    for (html::Node* m : *matched) {
      if (!Hidden(m)) visible.push_back(m);
    }
    if (visible != *quick) abort();
    auto first = finder.First(ctx, in);
    if (!first || *first != (visible.empty() ? nullptr : visible[0])) abort();
  }
  if (dataapi::OuterHTML(*doc, doc->Root()) != rendered) abort();
  return 0;
}
