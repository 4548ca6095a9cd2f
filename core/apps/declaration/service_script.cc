#include "core/apps/declaration/service_script.h"

#include <vector>

#include "core/apps/declaration/app_blocks.h"
#include "core/apps/declaration/parse.h"
#include "core/apps/declaration/spec_json.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/crypto.h"
#include "lib/base/strings.h"

namespace fernwick::pageapps {

namespace {

bool HasSrc(const html::Node* el) {
  for (const html::Attribute& a : el->attributes()) {
    if (base::EqualFold(a.key, "src")) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ExtractServiceScript(std::string_view page) {
  auto doc = ParseAppPage(page);
  if (!doc) return std::nullopt;
  std::string code;
  bool first = true, src = false;
  WalkAppElements((*doc)->root(), [&](const html::Node* el) {
    if (!ScriptOfType(el, kServiceType)) return true;
    if (HasSrc(el)) {
      src = true;
    } else {
      if (!first) code += '\n';
      code += TextChildren(el);
      first = false;
    }
    return false;
  });
  if (src || base::TrimSpace(code).empty()) return std::nullopt;
  return code;
}

std::string ServiceCodeHash(std::string_view page) {
  auto set = codeset::Of(page);
  if (!set || set->HashV2.empty()) return "";
  auto code = ExtractServiceScript(page);
  if (!code) return "";
  auto decl = ParseDeclaration(page);
  if (!decl || !decl->IsService()) return "";
  base::Sha256Hasher h;
  h.Update(set->HashV2);
  h.Update(std::string_view("\0", 1));
  h.Update(*code);
  h.Update(std::string_view("\0", 1));
  h.Update(CompactJson(*decl->provides));
  return h.FinalHex();
}

}  // namespace fernwick::pageapps
