// Fuzz target: invariants of the path rules and request path helpers on any
// input. ValidatePath never answers a path outside home or an unclean one;
// ExtractFilePath only ever cuts; RedactPath hides everything after a token
// prefix and leaves no control byte; a well-formed token always decodes to 32 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/pages/site/guards.h"
#include "core/pages/server/request_log.h"
#include "core/pages/session/paths.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fernwick::server;
  std::string in(reinterpret_cast<const char*>(data), size);
  session::SetCaseInsensitiveForTesting(size % 2 == 0 ? 1 : 0);
  const std::string home = "/home/ann";

  if (auto p = ValidatePath(in, home)) {
    Check(*p == base::filepath::Clean(*p));
    Check(*p == home || (p->size() > home.size() + 1 && session::ContainWithinHome(home, *p).second));
    Check(p->find('\0') == std::string::npos);
  }
  std::string cut = ExtractFilePath(in);
  Check(in.compare(0, cut.size(), cut) == 0);
  // A logged path is redacted after a token prefix, or written with every
  // control byte and backslash escaped: no control byte is left either way.
  std::string redacted = RedactPath(in);
  if (redacted.ends_with("<redacted>")) {
    Check(redacted.size() <= in.size() + 10);
  } else {
    Check(redacted.size() >= in.size() && redacted.size() <= 4 * in.size());
  }
  for (char c : redacted) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  auto [inside, ok] = session::ContainWithinHome(home, in);
  if (ok) Check(inside.starts_with(home + "/") && inside.size() == in.size());
  if (session::WellFormedToken(in)) Check(base::Base64RawURLDecode(in)->size() == 32 && in.size() == 43);
  (void)session::HasHiddenComponent(home, in);
  (void)session::SamePath(in, home);
  return 0;
}
