#include "core/dataapi/extract.h"

#include <vector>

#include "core/dataapi/dom_props.h"
#include "core/dataapi/errors.h"
#include "core/dataapi/find.h"
#include "core/dataapi/rule_split.h"
#include "core/dataapi/selector_scan.h"
#include "core/dataapi/texts.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kListReadsAttribute =
    "a list rule cannot read an attribute: \"sel@name[]\" is not supported by either engine. Use the array form, "
    "which reads one object per match: [\"sel\", {\"name\": \"@name\"}]";

// True when the selector holds an "@" outside every attribute test.
bool HasBareAt(std::string_view selector) {
  std::vector<bool> inside(selector.size(), false);
  for (const GroupScan& g : ScanSelector(selector)) {
    for (const AttrToken& t : g.attrs) {
      for (size_t i = t.start; i < t.end && i < selector.size(); i++) inside[i] = true;
    }
  }
  for (size_t i = 0; i < selector.size(); i++) {
    if (selector[i] == '@' && !inside[i]) return true;
  }
  return false;
}

}  // namespace

class Extractor {
 public:
  Extractor(Document& doc, const ExtractOptions& options) : doc_(doc), options_(options) {}

  base::Result<Value> At(html::Node* ctx, const Value& rule, int depth) {
    if (depth > kMaxRuleDepth) return base::Fail(MaxRuleDepthExceeded(path_));
    switch (rule.kind()) {
      case Value::Kind::kObject: {
        const Object& rules = rule.object();
        Object out;
        out.Reserve(rules.Len());
        for (size_t i : rules.InOrder()) {
          const Member& m = rules.Members()[i];
          path_.push_back(m.key);
          auto v = At(ctx, m.value, depth + 1);
          path_.pop_back();
          if (!v) return v;
          out.Set(m.key, std::move(*v));
        }
        return Value(std::move(out));
      }
      case Value::Kind::kList: {
        const List& list = rule.list();
        List out;
        if (list.empty() || !list[0].IsText()) return Value(std::move(out));
        std::vector<html::Node*> matches = TRY(finder_.All(ctx, list[0].text()));
        static const Value kNull;
        const Value& item = list.size() >= 2 ? list[1] : kNull;
        out.reserve(matches.size());
        for (size_t i = 0; i < matches.size(); i++) {
          path_.push_back(std::to_string(i));
          auto v = At(matches[i], item, depth + 1);
          path_.pop_back();
          if (!v) return v;
          out.push_back(std::move(*v));
        }
        return Value(std::move(out));
      }
      case Value::Kind::kText:
        return Scalar(ctx, rule.text());
      default:
        return Value();
    }
  }

 private:
  base::Result<Value> Scalar(html::Node* ctx, std::string_view rule) {
    if (rule.ends_with("[]")) {
      std::string_view sel = rule.substr(0, rule.size() - 2);
      auto matches = finder_.All(ctx, sel);
      if (!matches) {
        if (HasBareAt(sel)) return base::Fail(UnsupportedSelector(sel, kListReadsAttribute));
        return base::Fail(std::move(matches).error());
      }
      List out;
      out.reserve(matches->size());
      for (html::Node* m : *matches) out.emplace_back(TrimmedText(m));
      return Value(std::move(out));
    }
    CodecRule codec = TRY(CodecOf(rule));
    if (codec.is_codec) {
      auto it = options_.codecs != nullptr ? options_.codecs->find(codec.name) : Codecs::const_iterator();
      if (options_.codecs == nullptr || it == options_.codecs->end()) return base::Fail(UnknownCodec(codec.name));
      html::Node* container = ctx;
      if (!codec.selector.empty()) container = TRY(finder_.First(ctx, codec.selector));
      if (container == nullptr) return Value();
      CodecContext cc{options_.query, options_.view, options_.region};
      return it->second->Read(doc_, container, cc);
    }
    if (rule.starts_with("@")) return ReadPropOrAttr(doc_, ctx, rule.substr(1));
    SplitRuleResult split = SplitRule(rule);
    if (split.has_name) {
      html::Node* target = ctx;
      if (!split.selector.empty()) target = TRY(finder_.First(ctx, split.selector));
      if (target == nullptr) return Value();
      return ReadPropOrAttr(doc_, target, split.name);
    }
    if (rule == ".") return Value(TrimmedText(ctx));
    html::Node* first = TRY(finder_.First(ctx, split.selector));
    if (first == nullptr) return Value();
    return Value(TrimmedText(first));
  }

  Document& doc_;
  const ExtractOptions& options_;
  Finder finder_;
  std::vector<std::string> path_;
};

base::Result<Value> ExtractWith(Document& doc, const Value& rules, const ExtractOptions& options) {
  TRY(CheckCodecRules(rules, options.version, options.codecs));
  Extractor ex(doc, options);
  return ex.At(doc.Root(), rules, 0);
}

base::Result<Value> ExtractAt(Document& doc, html::Node* context, const Value& rule, const ExtractOptions& options) {
  Extractor ex(doc, options);
  return ex.At(context, rule, 0);
}

ItemReader::ItemReader(Document& doc, const ExtractOptions& options)
    : ex_(std::make_unique<Extractor>(doc, options)) {}

ItemReader::~ItemReader() = default;

base::Result<Value> ItemReader::At(html::Node* context, const Value& rule) { return ex_->At(context, rule, 0); }

base::Result<Value> Extract(Document& doc, const Value& rules) { return ExtractWith(doc, rules, ExtractOptions{}); }

}  // namespace fernwick::dataapi
