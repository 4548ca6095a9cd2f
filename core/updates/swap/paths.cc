#include "core/updates/swap/paths.h"

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::update {
namespace fp = base::filepath;

std::string StagedPathFor(const std::string& install_path) {
  return fp::Join(fp::Dir(install_path), "." + fp::Base(install_path) + ".new");
}

std::string PreviousPathFor(const std::string& install_path) {
  return fp::Join(fp::Dir(install_path), "." + fp::Base(install_path) + ".prev");
}

base::Status CheckWritable(const std::string& install_path) {
  auto tmp = base::CreateTempFile(fp::Dir(install_path), ".fernwick-write-check-", "", 0600);
  if (!tmp) return base::Fail(std::string(kNotWritable) + ": " + tmp.error().message(), kNotWritable);
  (void)base::Remove(*tmp);
  return base::Ok();
}

}  // namespace fernwick::update
