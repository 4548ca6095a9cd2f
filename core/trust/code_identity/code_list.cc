#include "core/trust/code_identity/code_list.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/carried/page_runtime/runtime_url.h"
#include "lib/base/quote.h"
#include "lib/json/reader.h"

namespace fernwick::codeset {

extern const std::string_view kCodeListJson;

namespace {

constexpr std::string_view kVersion = "wisp-codeset-v3";

[[noreturn]] void Stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

std::vector<std::string> Strings(const json::Value& root, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* v = root.Find(key);
  if (v == nullptr) return out;
  if (!v->IsArray()) Stop(fmt::format("codeset: codelist.json: {} is not a list", key));
  for (const json::Value& e : v->array()) {
    if (!e.IsString()) Stop(fmt::format("codeset: codelist.json: {} holds a value that is not text", key));
    out.push_back(e.string());
  }
  return out;
}

std::string Text(const json::Value& root, std::string_view key) {
  const json::Value* v = root.Find(key);
  if (v == nullptr) return "";
  if (!v->IsString()) Stop(fmt::format("codeset: codelist.json: {} is not text", key));
  return v->string();
}

bool In(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

CodeList Load() {
  auto root = json::Read(kCodeListJson);
  if (!root) Stop("codeset: codelist.json: " + root.error().message());
  if (!root->IsObject()) Stop("codeset: codelist.json: the list is not an object");
  CodeList c;
  c.version = Text(*root, "version");
  if (c.version != kVersion) {
    Stop(fmt::format("codeset: codelist.json defines {}, want {}", base::Quote(c.version), base::Quote(kVersion)));
  }
  c.attr_prefixes = Strings(*root, "attrPrefixes");
  c.attr_exact = Strings(*root, "attrExact");
  c.quarl_root = Text(*root, "quarlRoot");
  c.quarl_attrs = Strings(*root, "quarlAttrs");
  c.active_tags = Strings(*root, "activeTags");
  c.data_script_types = Strings(*root, "dataScriptTypes");
  c.tool_artifact_keys = Strings(*root, "toolArtifactKeys");
  c.excused_script_source = Text(*root, "excusedScriptSource");
  RE2::Options opts;
  opts.set_log_errors(false);
  auto re = std::make_shared<RE2>(c.excused_script_source, opts);
  if (!re->ok()) Stop("codeset: codelist.json: excusedScriptSource: " + re->error());
  c.excused = std::move(re);
  for (const std::string& p : c.attr_prefixes) {
    if (p.empty()) Stop("codeset: codelist.json: attrPrefixes holds an empty prefix");
    c.prefixes_by_first[static_cast<unsigned char>(p[0])].push_back(p);
  }
  for (const std::string& q : c.quarl_attrs) {
    if (!q.empty()) c.quarl_by_first[static_cast<unsigned char>(q[0])].push_back(q);
  }
  return c;
}

}  // namespace

std::string_view RuntimeHost() { return wispruntime::kHostedHost; }

bool CodeList::CodeAttr(std::string_view name, bool quarl) const {
  if (name.empty()) return false;
  for (const std::string& p : prefixes_by_first[static_cast<unsigned char>(name[0])]) {
    if (name.starts_with(p)) return true;
  }
  if (In(attr_exact, name)) return true;
  return quarl && IsQuarlAttr(name);
}

bool CodeList::IsQuarlAttr(std::string_view name) const {
  if (name.empty()) return false;
  for (const std::string& q : quarl_by_first[static_cast<unsigned char>(name[0])]) {
    if (name == q) return true;
  }
  return false;
}

bool CodeList::IsActiveTag(std::string_view name) const { return In(active_tags, name); }

bool CodeList::IsDataScriptType(std::string_view media_type) const { return In(data_script_types, media_type); }

const CodeList& Codes() {
  static const CodeList codes = Load();
  return codes;
}

}  // namespace fernwick::codeset
