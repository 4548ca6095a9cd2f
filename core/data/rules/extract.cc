#include "core/data/rules/extract.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/data/rules/dom_props.h"
#include "core/data/values/errors.h"
#include "core/data/rules/find.h"
#include "core/data/rules/rule_split.h"
#include "core/data/rules/selector_scan.h"
#include "core/data/rules/texts.h"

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

// A rule read once into the form its reads use: selectors compiled, names
// classified, codecs looked up. Errors that reading the rule would meet are
// kept and answered only when the read reaches the rule, so a rule under a
// list that matches nothing never fails.
struct Plan {
  enum class Kind {
    kNull,       // a rule that reads null
    kTooDeep,    // a rule past the depth limit
    kError,      // a rule whose read fails with error
    kObject,     // members
    kList,       // selector, item
    kTexts,      // "sel[]": selector
    kCodec,      // codec, selector (optional)
    kName,       // "sel@name" / "@name": selector (optional), name
    kSelfText,   // "."
    kFirstText,  // "sel": selector
  };
  struct Member {
    std::string_view key;
    bool kept = true;  // false for "__proto__"
    std::unique_ptr<Plan> rule;
  };
  // A selector compiled by the read's finder; error when it does not compile.
  struct Selector {
    std::string_view text;
    const CompiledSelector* compiled = nullptr;
    std::optional<base::Error> error;
  };

  Kind kind = Kind::kNull;
  std::vector<Member> members;
  std::unique_ptr<Plan> item;
  Selector selector;
  bool has_selector = false;
  std::string name;  // a split rule's name part, a codec's name
  NameKind name_kind = NameKind::kAttribute;
  const Codec* codec = nullptr;
  std::optional<base::Error> error;
};

class Extractor {
 public:
  Extractor(Document& doc, const ExtractOptions& options) : doc_(doc), options_(options) {}

  base::Result<Value> At(html::Node* ctx, const Value& rule, int depth) {
    std::unique_ptr<Plan> plan = Compile(rule, depth);
    return ReadValue(*plan, ctx);
  }

  // Adds what rule, read at depth, looks at to *reach.
  void Reach(const Value& rule, int depth, RuleReach* reach) { AddReach(*Compile(rule, depth), reach); }

  // As At, for a rule read many times while the reader lives.
  base::Result<Value> AtCached(html::Node* ctx, const Value& rule, bool visible) {
    std::unique_ptr<Plan>& plan = plans_[&rule];
    if (plan == nullptr) plan = Compile(rule, 0);
    return ReadValue(*plan, ctx, visible);
  }

 private:
  base::Result<Value> ReadValue(const Plan& plan, html::Node* ctx, bool visible = false) {
    values_ = 0;
    text_bytes_ = 0;
    Value out;
    base::Status st = Read(plan, ctx, &out, visible);
    if (options_.visited != nullptr) *options_.visited = finder_.visited();
    if (!st) return base::Fail(std::move(st).error());
    return out;
  }

  // Counts what a read builds against its limits.
  base::Status Spend(size_t values, size_t text_bytes) {
    values_ += values;
    text_bytes_ += text_bytes;
    if (values_ > options_.limits.values) return base::Fail(ReadTooLarge(options_.limits.values, "values"));
    if (text_bytes_ > options_.limits.text_bytes) {
      return base::Fail(ReadTooLarge(options_.limits.text_bytes, "bytes of text"));
    }
    return base::Ok();
  }
  base::Status SpendText(const Value& v) { return Spend(0, v.IsText() ? v.text().size() : 0); }

  static void AddReach(const Plan& plan, RuleReach* reach) {
    if (plan.has_selector) {
      reach->selectors.emplace_back(plan.selector.text);
      if (plan.selector.error) reach->errors = true;
    }
    switch (plan.kind) {
      case Plan::Kind::kTooDeep:
      case Plan::Kind::kError:
        reach->errors = true;
        break;
      case Plan::Kind::kObject:
        for (const Plan::Member& m : plan.members) AddReach(*m.rule, reach);
        break;
      case Plan::Kind::kList:
        reach->lists = true;
        if (plan.item) AddReach(*plan.item, reach);
        break;
      case Plan::Kind::kCodec:
        reach->codecs = true;
        break;
      case Plan::Kind::kName:
      case Plan::Kind::kSelfText:
        if (!plan.has_selector) reach->context = true;
        break;
      case Plan::Kind::kNull:
      case Plan::Kind::kTexts:
      case Plan::Kind::kFirstText:
        break;
    }
  }

  // One step of the path to the rule being read: a key, or a list position.
  struct Step {
    std::string_view key;
    size_t index = 0;
    bool is_index = false;
  };

  std::unique_ptr<Plan> Compile(const Value& rule, int depth) {
    auto plan = std::make_unique<Plan>();
    if (depth > kMaxRuleDepth) {
      plan->kind = Plan::Kind::kTooDeep;
      return plan;
    }
    switch (rule.kind()) {
      case Value::Kind::kObject: {
        const Object& rules = rule.object();
        plan->kind = Plan::Kind::kObject;
        plan->members.reserve(rules.Len());
        for (size_t i : rules.InOrder()) {
          const Member& m = rules.Members()[i];
          plan->members.push_back(Plan::Member{m.key, m.key != kProtoKey, Compile(m.value, depth + 1)});
        }
        return plan;
      }
      case Value::Kind::kList: {
        const List& list = rule.list();
        if (list.empty() || !list[0].IsText()) {
          plan->kind = Plan::Kind::kList;  // no selector: always empty
          return plan;
        }
        static const Value kNull;
        plan->kind = Plan::Kind::kList;
        plan->has_selector = true;
        plan->selector = Prepare(list[0].text());
        plan->item = Compile(list.size() >= 2 ? list[1] : kNull, depth + 1);
        return plan;
      }
      case Value::Kind::kText:
        CompileText(plan.get(), rule.text());
        return plan;
      default:
        return plan;
    }
  }

  // A text rule (see the file comment), tried in the order its read tries them.
  void CompileText(Plan* plan, std::string_view rule) {
    if (rule.ends_with("[]")) {
      plan->kind = Plan::Kind::kTexts;
      plan->has_selector = true;
      plan->selector = Prepare(rule.substr(0, rule.size() - 2));
      return;
    }
    auto codec = CodecOf(rule);
    if (!codec) {
      plan->kind = Plan::Kind::kError;
      plan->error = std::move(codec).error();
      return;
    }
    if (codec->is_codec) {
      auto it = options_.codecs != nullptr ? options_.codecs->find(codec->name) : Codecs::const_iterator();
      if (options_.codecs == nullptr || it == options_.codecs->end()) {
        plan->kind = Plan::Kind::kError;
        plan->error = UnknownCodec(codec->name);
        return;
      }
      plan->kind = Plan::Kind::kCodec;
      plan->codec = it->second.get();
      plan->name = codec->name;
      if (!codec->selector.empty()) {
        plan->has_selector = true;
        plan->selector = Prepare(Keep(std::move(codec->selector)));
      }
      return;
    }
    if (rule.starts_with("@")) {
      plan->kind = Plan::Kind::kName;
      plan->name = std::string(rule.substr(1));
      plan->name_kind = KindOfName(plan->name);
      return;
    }
    SplitRuleResult split = SplitRule(rule);
    if (split.has_name) {
      plan->kind = Plan::Kind::kName;
      plan->name = std::move(split.name);
      plan->name_kind = KindOfName(plan->name);
      if (!split.selector.empty()) {
        plan->has_selector = true;
        plan->selector = Prepare(Keep(std::move(split.selector)));
      }
      return;
    }
    if (rule == ".") {
      plan->kind = Plan::Kind::kSelfText;
      return;
    }
    plan->kind = Plan::Kind::kFirstText;
    plan->has_selector = true;
    plan->selector = Prepare(Keep(std::move(split.selector)));
  }

  // A text that lives as long as the reader (selector texts cut from rules).
  std::string_view Keep(std::string text) {
    texts_.push_back(std::make_unique<std::string>(std::move(text)));
    return *texts_.back();
  }

  Plan::Selector Prepare(std::string_view text) {
    Plan::Selector s;
    s.text = text;
    auto cs = finder_.Compile(text);
    if (cs) {
      s.compiled = *cs;
    } else {
      s.error = std::move(cs).error();
    }
    return s;
  }

  // visible: ctx is known visible (a match of this read's finder).
  base::Result<std::vector<html::Node*>> All(const Plan::Selector& s, html::Node* ctx, bool visible) {
    if (ctx == nullptr) return std::vector<html::Node*>{};
    if (s.error) return base::Fail(*s.error);
    return finder_.All(ctx, *s.compiled, visible);
  }

  base::Result<html::Node*> First(const Plan::Selector& s, html::Node* ctx, bool visible) {
    if (ctx == nullptr) return nullptr;
    if (s.error) return base::Fail(*s.error);
    return finder_.First(ctx, *s.compiled, visible);
  }

  base::Error TooDeep() const {
    std::vector<std::string> path;
    path.reserve(path_.size());
    for (const Step& s : path_) path.push_back(s.is_index ? std::to_string(s.index) : std::string(s.key));
    return MaxRuleDepthExceeded(path);
  }

  // Reads plan at ctx into *out; visible when ctx is a match of this read
  // (the tree does not change while a read runs).
  base::Status Read(const Plan& plan, html::Node* ctx, Value* out, bool visible = false) {
    TRY(Spend(1, 0));
    switch (plan.kind) {
      case Plan::Kind::kNull:
        *out = Value();
        return base::Ok();
      case Plan::Kind::kTooDeep:
        return base::Fail(TooDeep());
      case Plan::Kind::kError:
        return base::Fail(*plan.error);
      case Plan::Kind::kObject: {
        // Filled in place: the members are read straight into their slots.
        *out = Value(Object());
        Object& obj = out->object();
        obj.Reserve(plan.members.size());
        for (const Plan::Member& m : plan.members) {
          path_.push_back(Step{m.key});
          Value dropped;
          base::Status st = Read(*m.rule, ctx, m.kept ? obj.AppendNull(m.key) : &dropped, visible);
          path_.pop_back();
          if (!st) return st;
        }
        return base::Ok();
      }
      case Plan::Kind::kList: {
        if (!plan.has_selector) {
          *out = Value(List());
          return base::Ok();
        }
        std::vector<html::Node*> matches = TRY(All(plan.selector, ctx, visible));
        // Refused before the items are made room for; each counts as read.
        if (matches.size() > options_.limits.values - std::min(values_, options_.limits.values)) {
          return base::Fail(ReadTooLarge(options_.limits.values, "values"));
        }
        *out = Value(List());
        List& list = out->list();
        list.resize(matches.size());
        path_.push_back(Step{{}, 0, true});
        for (size_t i = 0; i < matches.size(); i++) {
          path_.back().index = i;
          base::Status st = Read(*plan.item, matches[i], &list[i], true);
          if (!st) {
            path_.pop_back();
            return st;
          }
        }
        path_.pop_back();
        return base::Ok();
      }
      case Plan::Kind::kTexts: {
        auto matches = All(plan.selector, ctx, visible);
        if (!matches) {
          if (HasBareAt(plan.selector.text)) {
            return base::Fail(UnsupportedSelector(plan.selector.text, kListReadsAttribute));
          }
          return base::Fail(std::move(matches).error());
        }
        TRY(Spend(matches->size(), 0));
        List list;
        list.reserve(matches->size());
        for (html::Node* m : *matches) {
          list.emplace_back(TrimmedText(m));
          TRY(SpendText(list.back()));
        }
        *out = Value(std::move(list));
        return base::Ok();
      }
      case Plan::Kind::kCodec: {
        html::Node* container = ctx;
        if (plan.has_selector) container = TRY(First(plan.selector, ctx, visible));
        if (container == nullptr) {
          *out = Value();
          return base::Ok();
        }
        CodecContext cc{options_.query, options_.view, options_.region};
        *out = TRY(plan.codec->Read(doc_, container, cc));
        return SpendText(*out);
      }
      case Plan::Kind::kName: {
        html::Node* target = ctx;
        if (plan.has_selector) target = TRY(First(plan.selector, ctx, visible));
        *out = target == nullptr ? Value() : ReadName(doc_, target, plan.name, plan.name_kind);
        return SpendText(*out);
      }
      case Plan::Kind::kSelfText:
        *out = Value(TrimmedText(ctx));
        return SpendText(*out);
      case Plan::Kind::kFirstText: {
        html::Node* first = TRY(First(plan.selector, ctx, visible));
        *out = first == nullptr ? Value() : Value(TrimmedText(first));
        return SpendText(*out);
      }
    }
    return base::Ok();
  }

  Document& doc_;
  const ExtractOptions& options_;
  Finder finder_{FindOptions{.fixed_tree = true}};  // the tree does not change while a read runs
  std::vector<Step> path_;
  size_t values_ = 0;      // built by the read under way
  size_t text_bytes_ = 0;  // of text read by it
  std::vector<std::unique_ptr<std::string>> texts_;
  std::unordered_map<const Value*, std::unique_ptr<Plan>> plans_;
};

base::Result<Value> ExtractWith(Document& doc, const Value& rules, const ExtractOptions& options) {
  TRY(CheckCodecRules(rules, options.version, options.codecs));
  Extractor ex(doc, options);
  return ex.At(doc.Root(), rules, 0);
}

RuleReach ReachOf(const Value& rule, int depth, const ExtractOptions& options) {
  Document none(std::make_unique<html::Document>());
  Extractor ex(none, options);
  RuleReach reach;
  ex.Reach(rule, depth, &reach);
  return reach;
}

base::Result<Value> ExtractAt(Document& doc, html::Node* context, const Value& rule, const ExtractOptions& options) {
  Extractor ex(doc, options);
  return ex.At(context, rule, 0);
}

ItemReader::ItemReader(Document& doc, const ExtractOptions& options)
    : ex_(std::make_unique<Extractor>(doc, options)) {}

ItemReader::~ItemReader() = default;

base::Result<Value> ItemReader::At(html::Node* context, const Value& rule, bool context_visible) {
  return ex_->AtCached(context, rule, context_visible);
}

base::Result<Value> Extract(Document& doc, const Value& rules) { return ExtractWith(doc, rules, ExtractOptions{}); }

}  // namespace fernwick::dataapi
