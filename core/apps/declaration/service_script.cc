#include "core/apps/declaration/service_script.h"

#include <vector>

#include "core/apps/declaration/app_blocks.h"
#include "core/apps/declaration/parse.h"
#include "core/apps/declaration/spec_json.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/crypto.h"
#include "lib/base/strings.h"

namespace fernwick::pageapps {

std::optional<std::string> ExtractServiceScript(std::string_view page) {
  auto blocks = FindBlocks(page, kServiceType);
  if (!blocks || blocks->src) return std::nullopt;
  std::string code = base::Join(blocks->texts, "\n");
  if (base::TrimSpace(code).empty()) return std::nullopt;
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
