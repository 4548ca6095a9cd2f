// Fuzz target: projection and restore never read out of bounds, projecting
// twice gives what projecting once gives, and restoring a projected page
// leaves every script tag the src the page wrote and no marking attribute
// (for pages that held no marking attribute or local copy of their own).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/carried/app_scripts/projection.h"
#include "core/carried/app_scripts/script_cache.h"
#include "lib/base/strings.h"
#include "lib/html/tokenizer.h"

namespace {

using namespace fernwick::pageapps;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "app scripts fuzz: %s\n", what);
    abort();
  }
}

// The src of every script start tag, in order ("-" for none).
std::vector<std::string> ScriptSources(std::string_view page) {
  std::vector<std::string> out;
  html::Tokenizer tokens(page);
  html::Token t;
  while (tokens.Next(&t)) {
    if (t.type != html::TokenType::kStartTag || t.name != "script") continue;
    const html::TokenAttribute* src = t.Attr("src");
    out.push_back(src ? src->value : "-");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  auto resolver = [](std::string_view address) -> std::optional<std::string> {
    if (address.size() % 3 == 0) return std::nullopt;
    return LocalScriptAddress(ScriptCacheKey(address));
  };
  const std::string once = ProjectOutsideScripts(page, resolver);
  Check(ProjectOutsideScripts(once, resolver) == once, "projecting twice differs from once");
  const std::string restored = RestoreOutsideScripts(once, "");
  (void)RestoreOutsideScripts(page, "");

  const std::string lower = base::ToLower(page);
  if (base::Contains(lower, "wisp-") || base::Contains(page, kAppScriptPrefix)) return 0;
  if (once == page) {
    Check(restored == page, "a page without projected tags changed on restore");
    return 0;
  }
  Check(ScriptSources(restored) == ScriptSources(page), "an authored src was not put back");
  for (std::string_view mark : {"wisp-authored-url", "wisp-runtime-url", "wisp-url-attr"})
    Check(!base::Contains(restored, mark), "a marking attribute was left");
  return 0;
}
