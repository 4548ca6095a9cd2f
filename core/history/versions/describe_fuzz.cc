// Fuzz target: the markup scan behind change descriptions, and the parsers of
// version and delta file names, on arbitrary bytes. The input is split at its
// first NUL byte into an old and a new page text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/history/versions/change.h"
#include "core/history/versions/names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  const std::string_view old_text = in.substr(0, cut);
  const std::string_view new_text = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  fernwick::versions::Change c;
  fernwick::versions::Describe(old_text, true, new_text, &c);
  fernwick::versions::ScanPage(in);
  (void)fernwick::versions::ParseEntryName(in);
  (void)fernwick::versions::ParseDeltaName(in);
  return 0;
}
