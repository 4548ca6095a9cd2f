#include "app/strings/account_folder.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::AccountFolder {

std::string title(std::string_view username) { return Cat({"Where should @", username, " live on this computer?"}); }

std::string willDownload(int64_t documents, std::string_view size) {
  return Cat({Num(documents), " HTML files, ", size, " will download."});
}

std::string willSync(const hostwire::SyncCounts& counts) {
  return Cat({Counted(counts.toUpload, "1 file to upload, ", " files to upload, "), Num(counts.toDownload),
              " to download, ", Num(counts.differ), " different. You choose in Needs you. Nothing is deleted."});
}

}  // namespace fernwick::app::strings::AccountFolder
