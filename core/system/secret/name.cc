#include <string>

#include "core/system/secret/secret.h"
#include "lib/base/quote.h"

namespace fernwick::secret {

base::Status CheckName(std::string_view name) {
  auto ok = [](char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return !first && (c == '.' || c == '_' || c == '-');
  };
  bool valid = !name.empty() && name.size() <= 64;
  for (size_t i = 0; valid && i < name.size(); i++) valid = ok(name[i], i == 0);
  if (valid) return base::Ok();
  return base::Fail(base::Error(fmt::format("secret: bad name: {}", base::Quote(name)), kBadName));
}

}  // namespace fernwick::secret
