#include "core/carried/app_scripts/script_tags.h"

#include <array>
#include <vector>

#include "core/carried/app_scripts/script_cache.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::pageapps {
namespace {

constexpr std::array<std::string_view, 15> kClassicTypes = {
    "javascript",         "text/javascript",        "text/ecmascript",          "text/jscript",
    "text/livescript",    "text/javascript1.0",     "text/javascript1.1",       "text/javascript1.2",
    "text/javascript1.3", "text/javascript1.4",     "text/javascript1.5",       "application/javascript",
    "application/ecmascript", "application/x-javascript", "application/x-ecmascript",
};

bool Marking(std::string_view name) { return name == kAuthoredURLAttr || name == kRuntimeURLAttr || name == kURLAttrAttr; }

void AppendQuoted(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += EscapeAttrValue(value);
  out += '"';
}

// The attributes of a rewritten script tag after "<script": each as
// " name", or " name=\"value\"" (escaped) when its value is not empty; the
// first src (when there is one) with the value src_value instead, left out
// when omit_src. A bare attribute is written with an empty value when the
// next one's name begins with "=", which would otherwise be read as its
// value. Gives whether a src was met.
bool AppendAttrs(std::string& out, const html::Token& tag, std::string_view src_value, bool omit_src) {
  std::vector<const html::TokenAttribute*> kept;
  const html::TokenAttribute* src = nullptr;
  for (const html::TokenAttribute& a : tag.attrs) {
    if (Marking(a.name)) continue;
    if (a.name == "src" && !src) {
      src = &a;
      if (omit_src) continue;
    }
    kept.push_back(&a);
  }
  for (size_t i = 0; i < kept.size(); i++) {
    const html::TokenAttribute& a = *kept[i];
    if (&a == src) {
      AppendQuoted(out, "src", src_value);
      continue;
    }
    const bool next_takes_value = i + 1 < kept.size() && kept[i + 1] != src && kept[i + 1]->name.starts_with('=');
    if (!a.value.empty() || next_takes_value) {
      AppendQuoted(out, a.name, a.value);
    } else {
      out += ' ';
      out += a.name;
    }
  }
  return src != nullptr;
}

}  // namespace

std::string EscapeAttrValue(std::string_view s) { return base::EscapeHTML(s); }

bool ClassicJSMIME(std::string_view type) {
  std::string t = base::ToLower(base::TrimSpace(type));
  t = base::TrimSpace(std::string_view(t).substr(0, t.find(';')));
  if (t.empty()) return true;
  for (std::string_view known : kClassicTypes)
    if (t == known) return true;
  return false;
}

bool OutsideHTTPAddress(std::string_view address) {
  auto u = http::Parse(base::TrimSpace(address));
  return u && u->scheme == "https" && !u->host.empty() && !u->has_user;
}

bool EligibleClassicOutsideScript(const html::Token& tag) {
  if (tag.Attr(kAuthoredURLAttr)) return false;
  if (const html::TokenAttribute* integrity = tag.Attr("integrity"); integrity && !base::TrimSpace(integrity->value).empty())
    return false;
  if (const html::TokenAttribute* type = tag.Attr("type"); type && !ClassicJSMIME(type->value)) return false;
  const html::TokenAttribute* src = tag.Attr("src");
  return src && OutsideHTTPAddress(src->value);
}

std::string RebuildScriptStartTag(const html::Token& tag, std::string_view local, std::string_view authored) {
  std::string out = "<script";
  if (!AppendAttrs(out, tag, local, /*omit_src=*/false)) AppendQuoted(out, "src", local);
  AppendQuoted(out, kAuthoredURLAttr, authored);
  AppendQuoted(out, kRuntimeURLAttr, local);
  AppendQuoted(out, kURLAttrAttr, "src");
  out += '>';
  return out;
}

std::optional<std::string> ExtractAppScriptKey(std::string_view address) {
  const std::string trimmed = base::TrimSpace(address);
  if (trimmed.find(kAppScriptPrefix) == std::string::npos) return std::nullopt;
  std::string rest;
  if (std::string_view(trimmed).starts_with(kAppScriptPrefix)) {
    rest = trimmed.substr(kAppScriptPrefix.size());
  } else {
    auto u = http::Parse(trimmed);
    if (!u || !std::string_view(u->path).starts_with(kAppScriptPrefix)) return std::nullopt;
    rest = u->path.substr(kAppScriptPrefix.size());
  }
  if (rest.size() != 35 || !std::string_view(rest).ends_with(".js")) return std::nullopt;
  rest.resize(32);
  if (!ValidScriptKey(rest)) return std::nullopt;
  return rest;
}

bool SameAppScriptRef(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::optional<std::string> ka = ExtractAppScriptKey(a);
  if (!ka) return false;
  std::optional<std::string> kb = ExtractAppScriptKey(b);
  return kb && *ka == *kb;
}

std::string WriteRestoredScriptTag(const html::Token& tag, std::string_view new_src) {
  std::string out = "<script";
  (void)AppendAttrs(out, tag, new_src, /*omit_src=*/new_src.empty());
  out += '>';
  return out;
}

std::optional<std::string> RestoreScriptStartTag(const html::Token& tag, std::string_view config_dir) {
  const html::TokenAttribute* authored = tag.Attr(kAuthoredURLAttr);
  const html::TokenAttribute* runtime = tag.Attr(kRuntimeURLAttr);
  const html::TokenAttribute* src = tag.Attr("src");
  const std::string_view current = src ? std::string_view(src->value) : std::string_view();
  auto names_copy = [](const html::TokenAttribute* a) {
    return a && a->value.find(kAppScriptPrefix) != std::string::npos;
  };
  if (authored && (names_copy(runtime) || names_copy(src))) {
    const html::TokenAttribute* url_attr = tag.Attr(kURLAttrAttr);
    const bool in_src = !url_attr || url_attr->value.empty() || url_attr->value == "src";
    const bool same = !runtime || runtime->value.empty() || SameAppScriptRef(runtime->value, current);
    return WriteRestoredScriptTag(tag, in_src && same ? std::string_view(authored->value) : current);
  }
  if (!src || config_dir.empty()) return std::nullopt;
  std::optional<std::string> key = ExtractAppScriptKey(src->value);
  if (!key) return std::nullopt;
  std::optional<CachedScript> entry = ReadCachedScript(config_dir, *key);
  if (!entry || entry->meta.url.empty()) return std::nullopt;
  return WriteRestoredScriptTag(tag, entry->meta.url);
}

}  // namespace fernwick::pageapps
