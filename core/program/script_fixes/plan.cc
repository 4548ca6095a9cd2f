#include "core/program/script_fixes/plan.h"

#include <re2/re2.h>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/read_beneath.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/html/tokenizer.h"
#include "lib/http/url.h"

namespace fernwick::scriptfix {

namespace fp = base::filepath;

namespace {

Planned CannotFix(std::string src, std::string why) {
  return Planned{.fix = pageapps::ScriptFix{.src = std::move(src), .action = "cannot", .why = std::move(why)}};
}

bool HoldsVersion(std::string_view path) {
  static const RE2 version("[0-9]+\\.[0-9]+");
  return RE2::PartialMatch(path, version);
}

// "too-large" for a script over the limit, else "unreadable".
std::string WhyNot(const base::Error& e) {
  return e.message() == kTooLarge ? "too-large" : "unreadable";
}

Planned PlanOne(const base::Context& ctx, const std::string& src, const http::URL& u, const std::string& document_path,
                const std::string& origin, const Fetcher& fetch) {
  Planned p = CannotFix(src, "");
  if (u.scheme == "https") {
    p.fix.no_version = !HoldsVersion(u.path);
    auto got = fetch ? fetch(ctx, base::TrimSpace(src), origin) : FetchScript(ctx, base::TrimSpace(src), origin);
    if (!got) {
      p.fix.why = WhyNot(got.error());
      return p;
    }
    p.fix.why.clear();
    if (got->cross_origin) {
      p.fix.action = "pin";
      p.integrity = SriOf(got->bytes);
    } else {
      p.fix.action = "copy";
      p.bytes = std::move(got->bytes);
    }
    return p;
  }
  if (u.scheme.empty() && u.host.empty() && u.opaque.empty() && !u.path.starts_with('/')) {
    auto read = ReadBeside(document_path, u.path);
    if (!read) {
      p.fix.why = WhyNot(read.error());
      return p;
    }
    p.fix.action = "copy";
    p.fix.why.clear();
    p.bytes = std::move(*read);
    return p;
  }
  p.fix.why = !u.scheme.empty() || !u.host.empty() ? "http" : "root-relative";
  return p;
}

}  // namespace

std::map<std::string, TagInfo, std::less<>> ScriptTags(std::string_view page) {
  std::map<std::string, TagInfo, std::less<>> out;
  html::Tokenizer tokens(page);
  html::Token t;
  while (tokens.Next(&t)) {
    if (t.type != html::TokenType::kStartTag || t.self_closing || t.name != "script") continue;
    const html::TokenAttribute* src = t.Attr("src");
    if (src == nullptr || out.contains(src->value)) continue;
    TagInfo info;
    if (const html::TokenAttribute* type = t.Attr("type")) info.module = base::EqualFold(base::TrimSpace(type->value), "module");
    info.deferred = t.Attr("async") != nullptr || t.Attr("defer") != nullptr;
    out.emplace(src->value, info);
  }
  return out;
}

std::string SriOf(std::string_view bytes) { return "sha384-" + base::Base64Encode(base::Sha384(bytes)); }

base::Result<std::string> ReadBeside(const std::string& document_path, const std::string& rel) {
  if (document_path.empty()) return base::Fail(std::string(kCannotFix));
  const std::string folder = fp::Dir(document_path);
  const std::string joined = fp::Join(folder, rel);
  if (!joined.starts_with(folder + "/")) return base::Fail(std::string(kCannotFix));
  auto bytes = base::ReadFileBeneath(folder, joined.substr(folder.size() + 1), kMaxScriptBytes);
  if (!bytes && bytes.error().Is(base::kTooLarge)) return base::Fail(std::string(kTooLarge));
  return bytes;
}

Plan PlanScriptFixes(const base::Context& ctx, std::string_view page, const std::vector<std::string>& scripts,
                     const std::string& document_path, const std::string& origin, const Fetcher& fetch) {
  const auto tags = ScriptTags(page);
  Plan plan;
  plan.reserve(scripts.size());
  for (size_t i = 0; i < scripts.size(); i++) {
    const std::string& src = scripts[i];
    if (i >= kMaxPlanned) {
      plan.push_back(CannotFix(src, "too-many"));
      continue;
    }
    auto tag = tags.find(src);
    auto u = tag == tags.end() ? std::nullopt : std::optional(http::Parse(base::TrimSpace(src)));
    if (!u || !*u) {
      plan.push_back(CannotFix(src, "markup"));
      continue;
    }
    Planned p = PlanOne(ctx, src, **u, document_path, origin, fetch);
    if (p.fix.action == "copy" && (tag->second.module || tag->second.deferred)) {
      p.fix.action = "cannot";
      p.fix.why = "deferred";
      p.bytes.clear();
    } else if (p.fix.action == "copy" && !base::ValidUTF8(p.bytes)) {
      p.fix.action = "cannot";
      p.fix.why = "unreadable";
      p.bytes.clear();
    }
    plan.push_back(std::move(p));
  }
  return plan;
}

bool Fixable(const Plan& plan) {
  if (plan.empty()) return false;
  for (const Planned& p : plan) {
    if (p.fix.action == "cannot") return false;
  }
  return true;
}

std::vector<pageapps::ScriptFix> FixesOf(const Plan& plan) {
  std::vector<pageapps::ScriptFix> out;
  out.reserve(plan.size());
  for (const Planned& p : plan) out.push_back(p.fix);
  return out;
}

}  // namespace fernwick::scriptfix
