#include "core/data/rules/rules_tag.h"

#include "core/data/values/errors.h"
#include "core/data/rules/find.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/data/rules/texts.h"

namespace fernwick::dataapi {

bool ValidRulesToken(std::string_view token) {
  if (token.empty()) return false;
  for (char c : token) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

base::Result<std::optional<RulesTag>> FindRulesIn(Document& doc, std::string_view token) {
  if (!ValidRulesToken(token)) return base::Fail(InvalidRulesToken(token));
  std::string selector = "script[" + std::string(kRulesNameAttr) + "~=\"" + std::string(token) + "\"]";
  Finder finder(FindOptions{.keep_rules_tags = true, .keep_templates = false});
  html::Node* tag = TRY(finder.First(doc.Root(), selector));
  if (tag == nullptr) return std::optional<RulesTag>();
  std::string version;
  for (const html::Attribute& a : tag->attributes()) {
    if (a.key == kRulesVersionAttr) {
      version = a.value;
      break;
    }
  }
  if (version != "1" && version != "2") return base::Fail(UnknownRulesVersion(version));
  Value rules = TRY(ParseRelaxed(TrimmedText(tag)));
  return std::optional<RulesTag>(RulesTag{std::move(rules), tag, std::move(version)});
}

}  // namespace fernwick::dataapi
