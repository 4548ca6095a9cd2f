// Checks the invariants of the text helpers on arbitrary input: UTF-8 repair
// gives valid text and keeps valid text, decoders accept only what their
// encoders can give back, Clean is idempotent, parsed times format back,
// quoting gives valid UTF-8 of printable characters only.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/time_format.h"
#include "lib/base/utf8.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace base;
  std::string s(reinterpret_cast<const char*>(data), size);

  std::string repaired = RepairUTF8(s);
  Check(ValidUTF8(repaired));
  Check(RuneCount(repaired) == RuneCount(s));
  if (ValidUTF8(s)) Check(repaired == s);
  Check(UTF16Length(s) >= RuneCount(s));
  std::string_view cut = TruncateUTF8(s, size / 2);
  Check(std::string_view(s).starts_with(cut));
  if (ValidUTF8(s)) Check(ValidUTF8(cut));

  std::string quoted = Quote(s);
  Check(ValidUTF8(quoted) && quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  for (size_t i = 0; i < quoted.size();) {
    DecodedRune r = DecodeRune(std::string_view(quoted).substr(i));
    Check(IsPrintable(r.rune));
    i += r.size;
  }
  if (ValidUTF8(s) && s.find_first_of("\\\"") == std::string::npos) {
    bool all_print = true;
    for (size_t i = 0; i < s.size();) {
      DecodedRune r = DecodeRune(std::string_view(s).substr(i));
      all_print = all_print && IsPrintable(r.rune);
      i += r.size;
    }
    if (all_print) Check(quoted == "\"" + s + "\"");
  }

  Check(*HexDecode(HexEncode(s)) == s);
  Check(*Base64Decode(Base64Encode(s)) == s);
  Check(*Base64RawURLDecode(Base64RawURLEncode(s)) == s);
  for (auto dec : {Base64Decode, Base64URLDecode, Base64RawDecode, Base64RawURLDecode}) {
    auto d = dec(s);
    if (d) Check(*Base64Decode(Base64Encode(*d)) == *d);
  }

  std::string clean = filepath::Clean(s);
  Check(filepath::Clean(clean) == clean);
  Check(filepath::IsWithin(clean, filepath::Join(clean, "x")));

  int offset = 0;
  if (auto t = ParseRFC3339(s, &offset)) {
    auto again = ParseRFC3339(FormatRFC3339Nano(*t, offset));
    Check(again && *again == *t);
  }
  return 0;
}
