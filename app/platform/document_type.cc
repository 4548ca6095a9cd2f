#include "app/platform/document_type.h"

#include <fmt/format.h>

#include "app/platform/desktop_entry.h"
#include "lib/base/desktop_entry.h"
#include "app/platform/desktop_tools.h"
#include "app/platform/xdg_dirs.h"
#include "app/shellrules/file_types.h"
#include "app/strings/texts.h"
#include "lib/base/file_util.h"

namespace fernwick::app::platform {

namespace {

namespace FT = shellrules::FileTypes;

// Writes text at path unless it holds it already; whether it wrote.
base::Result<bool> WriteIfDiffers(const std::string& path, const std::string& text) {
  auto now = base::ReadFileLimited(path, 1 << 20);
  if (now && *now == text) return false;
  const std::string dir = path.substr(0, path.rfind('/'));
  TRY_WRAP(base::MkdirAll(dir, 0755), "platform: cannot make " + dir);
  base::WriteOptions opts;
  opts.mode = 0644;
  TRY_WRAP(base::WriteFileAtomic(path, text, opts), "platform: cannot write " + path);
  return true;
}

}  // namespace

std::string MimePackageText() {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"{}\">\n"
      "    <comment>{}</comment>\n"
      "    <sub-class-of type=\"{}\"/>\n"
      "    <glob pattern=\"{}\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n",
      FT::kDocumentType, strings::Files::documentTypeName, FT::kParentType, FT::kDocumentGlob);
}

std::string AppEntryText(std::string_view program) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Fernwick\n"
      "Comment={}\n"
      "Exec={} %F\n"
      "MimeType={};{};\n"
      "Terminal=false\n"
      "Categories=Utility;\n",
      EscapeValue(strings::Files::appEntryComment), base::DesktopExecValue({std::string(program)}), FT::kDocumentType,
      FT::kParentType);
}

base::Status RegisterDocumentType(std::string_view program, std::string_view buildID) {
  const std::string mime = DataHome() + "/mime";
  const bool mimeChanged = TRY(WriteIfDiffers(mime + "/packages/fernwick.xml", MimePackageText()));
  if (mimeChanged || !base::Exists(mime + "/mime.cache")) TRY(RunDesktopTool({"update-mime-database", mime}));
  const std::string apps = ApplicationsFolder();
  const bool entryChanged = TRY(WriteIfDiffers(apps + "/" + FT::entryID(buildID), AppEntryText(program)));
  if (entryChanged) TRY(RunDesktopTool({"update-desktop-database", "-q", apps}));
  return base::Ok();
}

}  // namespace fernwick::app::platform
