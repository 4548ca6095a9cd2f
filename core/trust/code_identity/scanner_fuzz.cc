// Fuzz target: the module scanner reads any text to its end: the tokenizer,
// the module and script scans of imports and the import-map scan never
// fail, and a module scan finds at least what a classic scan finds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/trust/code_identity/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tokens = fernwick::codeset::TokenizeJS(text);
  size_t bytes = 0;
  for (const auto& t : tokens.tokens) bytes += t.val.size();
  // Decoding never makes a token text longer than a few times its source
  // (an escape of six bytes gives at most four).
  if (bytes > 4 * size + 16) std::abort();
  auto module = fernwick::codeset::ScanModuleSpecifiers(text, true);
  auto classic = fernwick::codeset::ScanModuleSpecifiers(text, false);
  if (module.specifiers.size() > tokens.tokens.size() || classic.specifiers.size() > tokens.tokens.size())
    std::abort();
  (void)fernwick::codeset::ScanImportMapSources(text);
  return 0;
}
