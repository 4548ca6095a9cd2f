#include "core/shell/dashboard/manifest.h"

#include "lib/base/quote.h"
#include "lib/json/reader.h"

namespace fernwick::dashboard {
namespace {

// The text of a member, or "" when it is absent or no text.
std::string Text(const json::Value& v, std::string_view key) { return std::string(v[key].StringOr("")); }

}  // namespace

base::Result<Manifest> LoadManifest(std::string_view bytes) {
  auto doc = json::Read(bytes);
  if (!doc) return base::FailWrap("workspace manifest", doc.error());
  if (!doc->IsObject()) return base::Fail("workspace manifest: not a JSON object");
  Manifest m;
  m.version = (*doc)["version"].IntOr(0);
  m.protocol = (*doc)["protocol"].IntOr(0);
  m.package = Text(*doc, "package");
  const json::Value& entry = (*doc)["entry"];
  m.entry_js = Text(entry, "javascript");
  for (const json::Value& css : entry["css"].IsArray() ? entry["css"].array() : json::Array{}) {
    if (css.IsString() && !css.string().empty()) m.entry_css.push_back(css.string());
  }
  if (m.protocol != 1 || m.entry_js.empty()) {
    return base::Failf("workspace manifest: protocol {}, entry {}; want protocol 1 and an entry script", m.protocol,
                       base::Quote(m.entry_js));
  }
  if ((*doc)["assets"].IsArray()) {
    for (const json::Value& a : (*doc)["assets"].array()) {
      Asset asset{Text(a, "path"), a["bytes"].IntOr(0), Text(a, "sha256")};
      if (!asset.path.empty()) m.assets.push_back(std::move(asset));
    }
  }
  return m;
}

}  // namespace fernwick::dashboard
