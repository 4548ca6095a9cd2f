#include "core/shell/webapp/carried.h"

#include "core/shell/webapp/embedded.h"

namespace fernwick::dashapp {
namespace {

FileMap Build(const EmbeddedFile* files, size_t count) {
  FileMap m;
  for (size_t i = 0; i < count; ++i) m.emplace(files[i].path, std::string_view(files[i].data, files[i].size));
  return m;
}

}  // namespace

const FileMap& LocalAppFiles() {
  static const FileMap files = Build(kAppFiles, kAppFileCount);
  return files;
}

const FileMap& TemplateFiles() {
  static const FileMap files = Build(kTemplateFiles, kTemplateFileCount);
  return files;
}

}  // namespace fernwick::dashapp
