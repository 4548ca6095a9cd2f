#include "core/carried/app_scripts/projection.h"

#include "core/carried/app_scripts/script_cache.h"
#include "core/carried/app_scripts/script_tags.h"
#include "lib/base/needles.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/html/tokenizer.h"

namespace fernwick::pageapps {
namespace {

bool MayHoldScriptTag(std::string_view page) {
  static const base::NeedleSet needles({{"<script", true}});
  return needles.Find(page) != 0;
}

// The page's tokens copied as they are, except the start tags rewrite
// gives a replacement for; the page itself when none was replaced.
template <typename Rewrite>
std::string RewriteTags(std::string page, Rewrite&& rewrite, bool* rewritten = nullptr) {
  std::string out;
  size_t copied = 0;  // bytes of page before this offset are in out
  bool changed = false;
  html::Tokenizer tokens(page);
  tokens.set_skim(true);
  html::Token t;
  while (tokens.Next(&t)) {
    std::optional<std::string> replaced = rewrite(tokens, t);
    if (!replaced) continue;
    if (!changed) out.reserve(page.size() + 256);
    changed = true;
    out.append(page, copied, t.span.begin - copied);
    out += *replaced;
    copied = t.span.end;
  }
  if (rewritten) *rewritten = changed;
  if (!changed) return page;
  out.append(page, copied, std::string::npos);
  return out;
}

bool Foreign(std::string_view name) { return name == "svg" || name == "math"; }

}  // namespace

bool MayHoldLocalScripts(std::string_view page) {
  static const base::NeedleSet needles({{kAppScriptPrefix, false}, {kAuthoredURLAttr, false}});
  return needles.Find(page) != 0;
}

std::string ProjectOutsideScripts(std::string page, const ScriptResolver& resolver) {
  if (!resolver || !MayHoldScriptTag(page) || !base::ValidUTF8(page)) return page;
  int depth = 0;  // open SVG and MathML elements
  return RewriteTags(std::move(page), [&](html::Tokenizer& tokens, html::Token& t) -> std::optional<std::string> {
    if (t.type == html::TokenType::kEndTag) {
      if (depth > 0 && Foreign(t.name)) depth--;
      return std::nullopt;
    }
    if (t.type != html::TokenType::kStartTag || t.self_closing) return std::nullopt;
    if (Foreign(t.name)) {
      depth++;
      return std::nullopt;
    }
    if (depth > 0 || t.name != "script") return std::nullopt;
    tokens.DecodeSkimmedValues(&t);
    if (!EligibleClassicOutsideScript(t)) return std::nullopt;
    const std::string& authored = t.Attr("src")->value;
    std::optional<std::string> local = resolver(base::TrimSpace(authored));
    if (!local || local->empty()) return std::nullopt;
    return RebuildScriptStartTag(t, *local, authored);
  });
}

std::string RestoreOutsideScripts(std::string page, std::string_view config_dir, bool* restored) {
  if (restored) *restored = false;
  if (!MayHoldLocalScripts(page) || !base::ValidUTF8(page)) return page;
  return RewriteTags(std::move(page), [&](html::Tokenizer& tokens, html::Token& t) -> std::optional<std::string> {
    if (t.type != html::TokenType::kStartTag || t.self_closing || t.name != "script") return std::nullopt;
    tokens.DecodeSkimmedValues(&t);
    return RestoreScriptStartTag(t, config_dir);
  }, restored);
}

}  // namespace fernwick::pageapps
