#include "core/data/rules/write_policy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/trust/code_identity/code_list.h"
#include "core/trust/code_identity/elements.h"
#include "core/data/values/quote.h"
#include "core/data/rules/texts.h"
#include "core/data/values/value.h"
#include "lib/base/strings.h"
#include "lib/json/decode.h"
#include "lib/json/reader.h"

namespace fernwick::dataapi {

const std::string_view kWritePolicyJSON = R"({
  "refusedRuleForms": ["innerHTML", "outerHTML"],
  "refusedTargets": ["script", "style", "template", "noscript", "iframe", "object", "embed", "xmp", "plaintext",
    "noembed", "noframes", "meta", "link", "base", "animate", "set", "animatemotion", "animatetransform"],
  "refusedAttributes": ["style", "srcdoc", "is", "http-equiv", "sandbox", "allow", "nonce", "integrity", "charset",
    "fernwicktoken", "fernwickid", "data-rules-name", "data-rules-version", "wisp", "contenteditable", "no-save",
    "no-snapshot", "no-trigger-autosave", "no-dirty", "no-watch", "no-undo", "no-data", "freeze", "editor-ui", "live"],
  "refusedAttributePrefixes": ["on"],
  "urlAttributes": ["href", "src", "srcset", "action", "formaction", "poster", "cite", "data", "ping", "background",
    "longdesc", "usemap", "xlink:href", "manifest", "codebase", "icon"],
  "refusedSchemes": ["javascript", "vbscript", "data"],
  "customPropertyValues": {
    "maxLength": 200,
    "refusedCharacters": [";", "{", "}", "<", ">", "\\"],
    "refusedFunctions": ["url", "src", "image", "image-set", "-webkit-image-set", "cross-fade", "element",
      "expression", "paint"]
  }
})";

// Record decoders, found by the JSON package through argument lookup.
base::Status FromJson(const json::Value& v, CustomPropertyLimits* c, const json::DecodeOptions& o) {
  json::Fields f(v, "CustomPropertyLimits", o);
  f("maxLength", &c->MaxLength)("refusedCharacters", &c->RefusedCharacters)("refusedFunctions", &c->RefusedFunctions);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, WritePolicy* p, const json::DecodeOptions& o) {
  json::Fields f(v, "WritePolicy", o);
  f("refusedRuleForms", &p->RefusedRuleForms)("refusedTargets", &p->RefusedTargets)(
      "refusedAttributes", &p->RefusedAttributes)("refusedAttributePrefixes", &p->RefusedAttributePrefixes)(
      "urlAttributes", &p->URLAttributes)("refusedSchemes", &p->RefusedSchemes)(
      "customPropertyValues", &p->CustomPropertyValues);
  return f.Finish();
}

namespace {

bool Contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool BadNameChar(unsigned char c) {
  return c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '>' || c == '/' || c == '=';
}

// The UTF-16 length of text; an invalid byte counts one.
size_t Utf16Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      ++n;
      ++i;
      continue;
    }
    n += len == 4 ? 2 : 1;
    i += len;
  }
  return n;
}

// The URL candidates of an attribute value.
std::vector<std::string_view> URLCandidates(std::string_view name, std::string_view text) {
  if (name != "srcset") return {text};
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view piece = TrimJS(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    size_t end = 0;
    while (end < piece.size()) {
      // Stop at the first script white space character.
      std::string_view rest = piece.substr(end);
      if (TrimJSLeft(rest).size() != rest.size()) break;
      ++end;
    }
    if (end > 0) out.push_back(piece.substr(0, end));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

}  // namespace

base::Result<WritePolicy> DecodeWritePolicy(std::string_view text) {
  auto parsed = json::Read(text);
  if (!parsed) return base::Failf("dataapi: write-policy.json is not valid JSON: {}", parsed.error().message());
  WritePolicy policy;
  base::Status st = json::Decode(*parsed, &policy);
  if (!st) return base::Failf("dataapi: write-policy.json is not valid JSON: {}", st.error().message());
  return policy;
}

const WritePolicy& LoadWritePolicy() {
  static const WritePolicy policy = [] {
    auto p = DecodeWritePolicy(kWritePolicyJSON);
    if (!p) {
      std::fprintf(stderr, "%s\n", p.error().message().c_str());
      std::abort();
    }
    return *p;
  }();
  return policy;
}

std::string JsonQuote(std::string_view text) { return Marshal(Value(text)).value_or("\"\""); }

std::string URLScheme(std::string_view url) {
  size_t b = 0, e = url.size();
  while (b < e && static_cast<unsigned char>(url[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(url[e - 1]) <= 0x20) --e;
  std::string s;
  for (char c : url.substr(b, e - b)) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (s.empty() || !alpha(s[0])) return "";
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return base::ToLower(std::string_view(s).substr(0, i));
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '.' && c != '-') return "";
  }
  return "";
}

std::string CheckAttribute(std::string_view raw, const std::string* value, const WritePolicy& policy, bool page_code) {
  if (raw.empty() || std::any_of(raw.begin(), raw.end(), [](char c) { return BadNameChar(static_cast<unsigned char>(c)); })) {
    return "attribute name " + JsonQuote(raw) + " is not valid";
  }
  std::string name = base::ToLower(raw);
  for (const std::string& p : policy.RefusedAttributePrefixes) {
    if (name.starts_with(p)) return "attribute " + Quote(name) + " can run script";
  }
  // Every attribute the page's code identity counts as code is refused too,
  // so that a data write can never add or change what runs.
  if (page_code || codeset::Codes().CodeAttr(name, false)) return "attribute " + Quote(name) + " can run script";
  if (Contains(policy.RefusedAttributes, name)) return "attribute " + Quote(name) + " is not content";
  if (value == nullptr) return "";
  if (Contains(policy.URLAttributes, name)) {
    for (std::string_view candidate : URLCandidates(name, *value)) {
      std::string scheme = URLScheme(candidate);
      if (!scheme.empty() && Contains(policy.RefusedSchemes, scheme)) {
        return Quote(scheme + ":") + " URLs are not allowed in " + Quote(name);
      }
    }
  }
  // A script URL is code in any attribute, not only in those that hold URLs.
  if (codeset::IsScriptURL(*value)) return Quote(URLScheme(*value) + ":") + " URLs are not allowed in " + Quote(name);
  return "";
}

std::string UnbalancedReason(std::string_view value) {
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "control characters are not allowed in a custom property value";
  }
  char quote = 0;
  std::string stack;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '/' && i + 1 < value.size() && value[i + 1] == '*') {
      return "comments are not allowed in a custom property value";
    } else if (c == '(') {
      stack.push_back(')');
    } else if (c == '[') {
      stack.push_back(']');
    } else if (c == ')' || c == ']') {
      if (stack.empty() || stack.back() != c) {
        return std::string("\"") + c + "\" does not close anything in this custom property value";
      }
      stack.pop_back();
    }
  }
  if (quote != 0) return "a custom property value must close its quotes";
  if (!stack.empty()) return "a custom property value must close its brackets";
  return "";
}

std::string CheckCustomPropertyValue(std::string_view value, const WritePolicy& policy) {
  const CustomPropertyLimits& limits = policy.CustomPropertyValues;
  if (static_cast<int64_t>(Utf16Length(value)) > limits.MaxLength) {
    return "custom property values are limited to " + std::to_string(limits.MaxLength) + " characters";
  }
  for (const std::string& c : limits.RefusedCharacters) {
    if (value.find(c) != std::string_view::npos) return JsonQuote(c) + " is not allowed in a custom property value";
  }
  if (std::string why = UnbalancedReason(value); !why.empty()) return why;
  std::string lower = base::ToLower(value);
  for (const std::string& fn : limits.RefusedFunctions) {
    for (size_t at = lower.find(fn); at != std::string::npos; at = lower.find(fn, at + 1)) {
      if (at > 0 && IsWordChar(lower[at - 1])) continue;
      std::string_view rest = TrimJSLeft(std::string_view(lower).substr(at + fn.size()));
      if (rest.starts_with("(")) return "\"" + fn + "()\" is not allowed in a custom property value";
    }
  }
  return "";
}

}  // namespace fernwick::dataapi
