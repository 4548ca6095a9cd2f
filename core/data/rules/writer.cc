#include "core/data/rules/writer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/data/rules/dom_props.h"
#include "core/data/rules/name_tables.h"
#include "core/data/values/errors.h"
#include "core/data/rules/rule_split.h"
#include "core/data/rules/serialize.h"
#include "core/data/rules/style_vars.h"
#include "core/data/rules/texts.h"
#include "lib/base/strings.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kWritableProperties[] = {"textContent", "innerText", "innerHTML", "value",
                                                    "checked",     "selected",  "disabled",  "readOnly",
                                                    "type",        "id",        "className", "title"};
constexpr std::string_view kReadOnlyProperties[] = {
    "tagName",    "nodeName",     "nodeType",    "nodeValue",    "childElementCount", "classList", "baseURI",
    "documentURI", "contentType", "offsetWidth", "offsetHeight", "clientWidth",       "clientHeight",
    "scrollWidth", "scrollHeight", "currentSrc", "duration",     "paused",            "dataset"};
constexpr std::string_view kBooleanProperties[] = {"checked", "selected", "disabled", "readOnly", "paused"};

constexpr std::string_view kRulesTagText = "a text write here would delete the data rules tag";
constexpr std::string_view kOuterHTMLText = "\"@outerHTML\" writes HTML, only text is allowed";
constexpr std::string_view kInnerHTMLText = "\"@innerHTML\" writes HTML, only text is allowed";

bool IsAbsent(const Value& v) { return v.IsNull() || v.IsMissing(); }

// The truth of a value as a page's script judges it, "false" being false.
bool Truth(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kBool: return v.flag();
    case Value::Kind::kNumber: return v.number().value != 0 && !std::isnan(v.number().value);
    case Value::Kind::kText: return !v.text().empty() && v.text() != "false";
    case Value::Kind::kList:
    case Value::Kind::kObject: return true;
    default: return false;
  }
}

std::vector<std::string> PathTexts(const DataPath& path) {
  std::vector<std::string> out;
  for (const Value& v : path) out.push_back(JsString(v));
  return out;
}

bool IsRulesScript(const html::Node* n) { return n->IsHtml("script") && n->HasAttribute(kRulesNameAttr); }

bool HoldsRulesScriptBelow(const html::Node* n) {
  for (html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) {
    if (!c->is_element() || IsNoData(c)) continue;
    if (IsRulesScript(c) || HoldsRulesScriptBelow(c)) return true;
  }
  return false;
}

}  // namespace

std::string RefusalTarget(const html::Node* n) {
  if (n == nullptr || !n->is_element()) return "<node>";
  const std::string* id = n->GetAttribute("id");
  if (id != nullptr && !id->empty()) return "<" + n->tag() + "#" + *id + ">";
  return "<" + n->tag() + ">";
}

std::string_view ShapeName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kMissing: return "undefined";
    case Value::Kind::kBool: return "boolean";
    case Value::Kind::kNumber: return "number";
    case Value::Kind::kText: return "string";
    case Value::Kind::kList: return "array";
    case Value::Kind::kObject: return "object";
  }
  return "null";
}

void ValidateShape(const Value& rule, const Value& value, DataPath& path, std::vector<Mismatch>* out) {
  if (rule.IsNull() || value.IsMissing()) return;
  auto mismatch = [&](std::string expected, const Value& got) {
    out->push_back(Mismatch{DottedPath(path), std::move(expected), std::string(ShapeName(got))});
  };
  if (rule.IsList()) {
    if (!value.IsList()) return mismatch("array", value);
    if (rule.list().size() < 2) return;
    for (size_t i = 0; i < value.list().size(); ++i) {
      path.emplace_back(static_cast<int64_t>(i));
      ValidateShape(rule.list()[1], value.list()[i], path, out);
      path.pop_back();
    }
  } else if (rule.IsObject()) {
    if (!value.IsObject()) return mismatch("object", value);
    const Object& rules = rule.object();
    for (size_t i : rules.Order()) {
      const Member& m = rules.Members()[i];
      const Value* sub = value.object().Get(m.key);
      path.emplace_back(m.key);
      ValidateShape(m.value, sub ? *sub : MissingValue(), path, out);
      path.pop_back();
    }
  } else if (rule.IsText()) {
    auto codec = CodecOf(rule.text());
    if (codec && codec->is_codec) return;
    if (rule.text().ends_with("[]")) {
      if (!value.IsList()) return mismatch("array", value);
      for (size_t i = 0; i < value.list().size(); ++i) {
        const Value& item = value.list()[i];
        if (!item.IsObject() && !item.IsList()) continue;
        path.emplace_back(static_cast<int64_t>(i));
        mismatch("scalar", item);
        path.pop_back();
      }
    } else if (value.IsObject() || value.IsList()) {
      mismatch("scalar", value);
    }
  }
}

base::Status Writer::ApplyAt(html::Node* node, const Value& rule, const Value& value, int depth, DataPath& path) {
  if (depth > kMaxRuleDepth) return base::Fail(MaxRuleDepthExceeded(PathTexts(path)));
  if (value.IsMissing() || rule.IsNull()) return base::Ok();
  if (rule.IsObject()) {
    const Object& rules = rule.object();
    for (size_t i : rules.Order()) {
      const Member& m = rules.Members()[i];
      const Value* sub = value.IsObject() ? value.object().Get(m.key) : nullptr;
      path.emplace_back(m.key);
      base::Status st = ApplyAt(node, m.value, sub ? *sub : MissingValue(), depth + 1, path);
      path.pop_back();
      TRY(st);
    }
    return base::Ok();
  }
  if (rule.IsText()) return ApplyScalar(node, rule.text(), value, depth, path);
  if (rule.IsList() && value.IsList() && !rule.list().empty()) {
    const Value* item_rule = rule.list().size() >= 2 ? &rule.list()[1] : &MissingValue();
    return ListDiff(node, rule.list()[0], item_rule, value.list(), depth, path);
  }
  return base::Ok();
}

base::Status Writer::ApplyScalar(html::Node* node, std::string_view rule, const Value& value, int depth,
                                 DataPath& path) {
  if (rule.ends_with("[]")) {
    if (!value.IsList()) return base::Ok();
    return ListDiff(node, Value(rule.substr(0, rule.size() - 2)), nullptr, value.list(), depth, path);
  }
  CodecRule codec = TRY(CodecOf(rule));
  if (codec.is_codec) {
    auto it = codecs_ != nullptr ? codecs_->find(codec.name) : Codecs::const_iterator();
    if (codecs_ == nullptr || it == codecs_->end()) return base::Fail(UnknownCodec(codec.name));
    html::Node* target = node;
    if (!codec.selector.empty()) target = TRY(finder_.First(node, codec.selector));
    if (target == nullptr) return base::Ok();
    MayBringCode();
    // A codec rewrites its container as it likes.
    TreeChanged();
    Rewriting();
    return it->second->Write(doc_, target, value, CodecContext{});
  }
  if (rule.starts_with("@")) return WritePropOrAttr(node, rule.substr(1), value);
  if (rule == ".") {
    SetText(node, value);
    return base::Ok();
  }
  SplitRuleResult split = SplitRule(rule);
  std::vector<html::Node*> targets;
  if (split.selector.empty()) {
    targets.push_back(node);
  } else if (split.all_matches) {
    targets = TRY(finder_.All(node, split.selector));
  } else if (html::Node* first = TRY(finder_.First(node, split.selector))) {
    targets.push_back(first);
  }
  for (html::Node* t : targets) {
    if (split.has_name) {
      TRY(WritePropOrAttr(t, split.name, value));
    } else {
      SetText(t, value);
    }
  }
  return base::Ok();
}

void Writer::SetText(html::Node* el, const Value& value) {
  std::string text = value.IsNull() ? "" : JsString(value);
  if (TrimJS(ContentText(el)) == text) return;
  if (!AllowText(el)) return;
  ReplaceText(el, text);
  changed_.insert(el);
}

void Writer::NoteAttribute(std::string_view name) {
  MatchesChanged();
  templates_found_.clear();
  if (name == kScopeContextAttr) {
    TreeChanged(true);
  } else if (name == kCmsTemplateAttr || name == "no-data" || name == "editor-ui" || name == "wisp") {
    TreeChanged();
    if (name != kCmsTemplateAttr) no_data_above_.Clear();
  }
}

void Writer::ReplaceText(html::Node* el, std::string_view text) {
  if (el->is_element() && base::EqualFold(el->tag(), "script")) MayBringCode();
  Touch(el);
  // Elements taken out of the tree.
  if (el->first_element_child() != nullptr) TreeChanged();
  for (const html::Node* c = el->first_child(); c != nullptr; c = c->next_sibling()) Leaving(c);
  if (!IsNoData(el) && !HasNoDataDescendant(el)) {
    el->SetTextContent(text);
    return;
  }
  html::Node* before = nullptr;
  bool removed_any = false;
  for (html::Node* c : el->children()) {
    if (IsNoData(c)) {
      if (removed_any && before == nullptr) before = c;
      continue;
    }
    c->Remove();
    removed_any = true;
  }
  if (text.empty()) return;
  el->InsertBefore(doc_.Tree().CreateText(text), before);
}

base::Status Writer::WritePropOrAttr(html::Node* el, std::string_view name, const Value& value) {
  if (!el->is_element()) return base::Ok();
  if (IsCustomPropertyName(name)) {
    std::string text = IsAbsent(value) ? "" : std::string(TrimJS(JsString(value)));
    WriteCustomProperty(el, name, text);
    return base::Ok();
  }
  if (IsOneOf(kReadOnlyProperties, name)) {
    std::optional<std::string> current = PropValue(doc_, el, name);
    bool same = (!current && IsAbsent(value)) || (current && value.IsText() && value.text() == *current) ||
                (current && !IsAbsent(value) && JsString(value) == *current);
    if (!same) return base::Fail(RuleTargetReadOnly(name));
    return base::Ok();
  }
  if (name == "outerHTML") {
    std::string text = value.IsNull() ? "" : JsString(value);
    if (text != OuterHTML(doc_, el)) Refuse(el, std::string(kOuterHTMLText));
    return base::Ok();
  }
  if (name == "innerHTML") {
    bool same = (value.IsNull() || value.IsText()) &&
                (value.IsNull() ? std::string() : value.text()) == ContentInnerHTML(doc_, el);
    if (!same) Refuse(el, std::string(kInnerHTMLText));
    return base::Ok();
  }
  if (name == "textContent" || name == "innerText") {
    std::string text = value.IsNull() ? "" : JsString(value);
    if ((value.IsText() || value.IsNull()) && text == ContentText(el)) return base::Ok();
    if (!AllowText(el)) return base::Ok();
    ReplaceText(el, text);
    changed_.insert(el);
    return base::Ok();
  }
  if (IsOneOf(kWritableProperties, name)) {
    Value w = IsOneOf(kBooleanProperties, name) ? Value(Truth(value)) : (value.IsNull() ? Value("") : value);
    if (PropMatches(el, name, w)) return base::Ok();
    std::string attr = name == "className" ? "class" : std::string(name);
    std::string text = w.IsBool() ? std::string() : JsString(w);
    bool removing = w.IsBool() && !w.flag();
    if (!AllowAttr(el, IsOneOf(kBooleanProperties, name) ? base::ToLower(attr) : attr, removing ? nullptr : &text)) {
      return base::Ok();
    }
    MayBringCode();
    Touch(el);
    SetProp(el, name, w);
    changed_.insert(el);
    return base::Ok();
  }
  const std::string* current = el->GetAttribute(name);
  if (IsAbsent(value)) {
    if (current == nullptr || !AllowAttr(el, name, nullptr)) return base::Ok();
    MayBringCode();
    Touch(el);
    NoteAttribute(name);
    auto& attrs = el->mutable_attributes();
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
      if (it->ns == html::AttrNamespace::kNone && it->key == name) {
        attrs.erase(it);
        break;
      }
    }
    changed_.insert(el);
    return base::Ok();
  }
  std::string text = JsString(value);
  if (current != nullptr && *current == text) return base::Ok();
  if (!AllowAttr(el, name, &text)) return base::Ok();
  MayBringCode();
  Touch(el);
  NoteAttribute(name);
  el->SetAttribute(name, text);
  changed_.insert(el);
  return base::Ok();
}

void Writer::WriteCustomProperty(html::Node* el, std::string_view name, std::string_view text) {
  const std::string* style = el->GetAttribute("style");
  std::string current;
  if (style == nullptr || !ReadStyleVar(*style, name, &current)) current.clear();
  if (current == text) return;
  if (!AllowTarget(el)) return;
  if (!text.empty()) {
    std::string why = CheckCustomPropertyValue(text, policy_);
    if (!why.empty()) {
      Refuse(el, why);
      return;
    }
  }
  StyleWrite w = WriteStyleVar(style ? std::string_view(*style) : std::string_view(), name, text);
  MayBringCode();
  Touch(el);
  NoteAttribute("style");
  if (w.non_empty) {
    el->SetAttribute("style", w.text);
  } else {
    auto& attrs = el->mutable_attributes();
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
      if (it->ns == html::AttrNamespace::kNone && it->key == "style") {
        attrs.erase(it);
        break;
      }
    }
  }
  changed_.insert(el);
}

bool Writer::PropMatches(html::Node* el, std::string_view name, const Value& w) {
  if (IsOneOf(kBooleanProperties, name)) return w.IsBool() && w.flag() == el->HasAttribute(base::ToLower(name));
  if (name == "className") {
    const std::string* cls = el->GetAttribute("class");
    return cls != nullptr && w.IsText() && w.text() == *cls;
  }
  std::optional<std::string> current = PropValue(doc_, el, name);
  return current && w.IsText() && w.text() == *current;
}

void Writer::SetProp(html::Node* el, std::string_view name, const Value& w) {
  std::string lower = base::ToLower(name);
  NoteAttribute(lower);
  if (IsOneOf(kBooleanAttributes, lower)) {
    if (w.IsBool() && w.flag()) {
      if (!el->HasAttribute(lower)) el->SetAttribute(lower, "");
    } else {
      auto& attrs = el->mutable_attributes();
      for (auto it = attrs.begin(); it != attrs.end(); ++it) {
        if (it->ns == html::AttrNamespace::kNone && it->key == lower) {
          attrs.erase(it);
          break;
        }
      }
    }
    return;
  }
  el->SetAttribute(name == "className" ? "class" : std::string(name), JsString(w));
}

bool Writer::Refuse(const html::Node* n, std::string reason) {
  refusals_.push_back(Refusal{RefusalTarget(n), std::move(reason)});
  return false;
}

bool Writer::AllowTarget(html::Node* el) {
  const std::vector<std::string>& refused = policy_.RefusedTargets;
  const html::Node* p = refused_above_.Nearest(el, [&](const html::Node* n) {
    return n->is_element() && std::find(refused.begin(), refused.end(), base::ToLower(n->tag())) != refused.end();
  });
  if (p != nullptr) return Refuse(el, "inside <" + base::ToLower(p->tag()) + ">, which is not content");
  return true;
}

bool Writer::AllowText(html::Node* el) {
  if (!AllowTarget(el)) return false;
  if (HoldsRulesTag(el)) return Refuse(el, std::string(kRulesTagText));
  // Only elements hold text; the document node's text would be the page.
  if (!el->is_element()) return Refuse(el, std::string(kDocumentTextReason));
  return true;
}

bool Writer::AllowAttr(html::Node* el, std::string_view name, const std::string* value) {
  if (!AllowTarget(el)) return false;
  std::string why = CheckAttribute(name, value, policy_, scope_.CodeAttr(el, base::ToLower(name)));
  if (!why.empty()) return Refuse(el, why);
  return true;
}

bool Writer::HoldsRulesTag(const html::Node* el) {
  if (no_data_above_.Nearest(el, [](const html::Node* n) { return IsNoData(n); }) != nullptr) return false;
  return HoldsRulesScriptBelow(el);
}

}  // namespace fernwick::dataapi
