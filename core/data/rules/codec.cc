#include "core/data/rules/codec.h"

#include "core/data/values/errors.h"
#include "core/data/rules/rule_split.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kCodecStar = "A @codec(name) rule cannot use [*].";
constexpr std::string_view kCodecVersion =
    "The @codec(name) rule form needs a rules tag with data-rules-version=\"2\".";
constexpr std::string_view kCodecTopLevel = "A @codec(name) rule must be the value of a top level key.";

// The codec name of "codec(name)", or "" when the text is not of that form.
std::string CodecName(std::string_view attr) {
  if (!attr.starts_with("codec(") || !attr.ends_with(")")) return {};
  std::string_view name = attr.substr(6, attr.size() - 7);
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return {};
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return {};
  }
  return std::string(name);
}

base::Status Walk(const Value& rules, std::string_view version, const Codecs* codecs, int depth) {
  if (depth > kMaxRuleDepth) return base::Ok();
  if (rules.IsObject()) {
    const Object& o = rules.object();
    for (size_t i : o.Order()) TRY(Walk(o.Members()[i].value, version, codecs, depth + 1));
    return base::Ok();
  }
  if (rules.IsList()) {
    if (rules.list().size() >= 2) TRY(Walk(rules.list()[1], version, codecs, depth + 1));
    return base::Ok();
  }
  if (!rules.IsText()) return base::Ok();
  CodecRule cr = TRY(CodecOf(rules.text()));
  if (!cr.is_codec) return base::Ok();
  if (version != "2") return base::Fail(RulesParseError(std::string(kCodecVersion)));
  if (depth != 1) return base::Fail(RulesParseError(std::string(kCodecTopLevel)));
  if (codecs == nullptr || codecs->find(cr.name) == codecs->end()) return base::Fail(UnknownCodec(cr.name));
  return base::Ok();
}

}  // namespace

base::Result<CodecRule> CodecOf(std::string_view rule) {
  long at = RuleAttrIndex(rule);
  if (at < 0) return CodecRule{};
  std::string name = CodecName(rule.substr(static_cast<size_t>(at) + 1));
  if (name.empty()) return CodecRule{};
  std::string_view sel = rule.substr(0, static_cast<size_t>(at));
  if (sel.ends_with("[*]")) return base::Fail(RulesParseError(std::string(kCodecStar)));
  return CodecRule{true, std::string(sel), std::move(name)};
}

base::Status CheckCodecRules(const Value& rules, std::string_view version, const Codecs* codecs) {
  if (version.empty()) version = "1";
  return Walk(rules, version, codecs, 0);
}

}  // namespace fernwick::dataapi
