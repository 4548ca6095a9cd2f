#include "core/agents/ai_tools/canary.h"

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::aitools {

base::Status WriteCanary(const std::string& path, const std::string& text) {
  TRY_WRAP(base::MkdirAll(base::filepath::Dir(path), 0700), "aitools: canary");
  base::WriteOptions wo;
  wo.mode = 0600;
  wo.sync = false;
  return base::WriteFileAtomic(path, text + "\n", wo);
}

}  // namespace fernwick::aitools
