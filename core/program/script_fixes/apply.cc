#include "core/program/script_fixes/apply.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/carried/app_scripts/script_tags.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/strings.h"
#include "lib/html/parse.h"
#include "lib/html/walk.h"

namespace fernwick::scriptfix {

namespace {

std::unexpected<base::Error> Cannot() { return base::Fail(std::string(kCannotFix)); }

void AppendAttr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  if (value.empty()) return;
  out += "=\"";
  out += pageapps::EscapeAttrValue(value);
  out += '"';
}

// The position of the next "</script" at or after from, any case.
size_t FindEndTagFold(std::string_view s, size_t from) {
  constexpr std::string_view kEnd = "</script";
  for (size_t at = s.find("</", from); at != std::string_view::npos; at = s.find("</", at + 1)) {
    if (s.size() - at >= kEnd.size() && base::EqualFold(s.substr(at, kEnd.size()), kEnd)) return at;
  }
  return std::string_view::npos;
}

bool HoldsFold(std::string_view s, std::string_view needle) {
  if (needle.size() > s.size()) return false;
  for (size_t at = 0; at + needle.size() <= s.size(); at++) {
    if (base::EqualFold(s.substr(at, needle.size()), needle)) return true;
  }
  return false;
}

// The text of every script element of the HTML namespace (its direct text
// children joined).
base::Result<std::set<std::string, std::less<>>> ScriptTexts(std::string_view page) {
  auto doc = TRY(html::Parse(page));
  std::set<std::string, std::less<>> out;
  html::WalkBelow(doc->root(), [&](html::Node* n) {
    if (n->is_element() && n->ns() == html::Namespace::kHtml && n->tag() == "script") {
      std::string text;
      for (html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) {
        if (c->type() == html::NodeType::kText) text += c->data();
      }
      out.insert(std::move(text));
    }
    return html::WalkStep::kEnter;
  });
  return out;
}

}  // namespace

std::string StartTag(const html::Token& tag, const std::vector<std::pair<std::string, std::string>>& add,
                     const std::vector<std::string_view>& drop) {
  std::string out = "<" + tag.name;
  for (const html::TokenAttribute& a : tag.attrs) {
    if (std::find(drop.begin(), drop.end(), a.name) != drop.end()) continue;
    AppendAttr(out, a.name, a.value);
  }
  for (const auto& [name, value] : add) AppendAttr(out, name, value);
  out += '>';
  return out;
}

std::string EscapeScript(std::string_view bytes) {
  std::string lf;
  lf.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] != '\r') {
      lf += bytes[i];
      continue;
    }
    lf += '\n';
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') i++;
  }
  std::string out;
  out.reserve(lf.size() + 16);
  size_t copied = 0;
  for (size_t at = FindEndTagFold(lf, 0); at != std::string::npos; at = FindEndTagFold(lf, at + 1)) {
    out.append(lf, copied, at - copied);
    out += "<\\/";
    out.append(lf, at + 2, 6);
    copied = at + 8;
  }
  out.append(lf, copied, std::string::npos);
  if (!HoldsFold(out, "<script")) return out;
  std::string guarded;
  guarded.reserve(out.size() + 16);
  copied = 0;
  for (size_t at = out.find("<!--"); at != std::string::npos; at = out.find("<!--", at + 4)) {
    guarded.append(out, copied, at - copied);
    guarded += "<\\!--";
    copied = at + 4;
  }
  guarded.append(out, copied, std::string::npos);
  return guarded;
}

base::Result<std::string> ApplyScriptFixes(std::string_view page, const Plan& plan) {
  std::map<std::string, const Planned*, std::less<>> by_src;
  for (const Planned& p : plan) {
    if (p.fix.action != "pin" && p.fix.action != "copy") return Cannot();
    by_src.emplace(p.fix.src, &p);
  }
  std::string out;
  out.reserve(page.size() + 1024);
  html::Tokenizer tokens(page);
  html::Token t;
  while (tokens.Next(&t)) {
    const html::TokenAttribute* src =
        t.type == html::TokenType::kStartTag && t.name == "script" ? t.Attr("src") : nullptr;
    auto entry = src ? by_src.find(src->value) : by_src.end();
    if (entry == by_src.end()) {
      out.append(page.substr(t.span.begin, t.span.size()));
      continue;
    }
    if (t.self_closing) return Cannot();
    const Planned& p = *entry->second;
    if (p.fix.action == "pin") {
      out += StartTag(t, {{"integrity", p.integrity}, {"crossorigin", "anonymous"}}, {"integrity", "crossorigin"});
      continue;
    }
    out += StartTag(t, {}, {"src", "integrity", "crossorigin", "charset"});
    out += EscapeScript(p.bytes);
    bool ended = false;
    while (tokens.Next(&t)) {
      if (t.type == html::TokenType::kEndTag && t.name == "script") {
        ended = true;
        break;
      }
    }
    if (!ended) return Cannot();
    out += "</script>";
  }
  TRY(CheckFixed(out, plan));
  return out;
}

base::Status CheckFixed(std::string_view page, const Plan& plan) {
  codeset::Set identity = TRY(codeset::Of(page));
  auto texts = TRY(ScriptTexts(page));
  auto listed = [](const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };
  for (const Planned& p : plan) {
    if (p.fix.action == "pin") {
      if (!listed(identity.Pinned, p.fix.src)) return Cannot();
    } else if (p.fix.action == "copy") {
      if (!texts.contains(EscapeScript(p.bytes))) return Cannot();
      if (listed(identity.Unpinned, p.fix.src) || listed(identity.Excused, p.fix.src)) return Cannot();
    } else {
      return Cannot();
    }
  }
  return base::Ok();
}

}  // namespace fernwick::scriptfix
