#include "app/webwindow/print_pdf.h"

#include <filesystem>

#include "app/shellrules/download_names.h"

namespace fernwick::app::webwindow {

std::optional<std::string> PrintPDF(const std::string& pdf, const std::string& title, const std::string& downloads,
                                    const std::function<void(const std::string&)>& open) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::optional<std::string> to =
      shellrules::SafariDownload::destination(downloads, (title.empty() ? "Fernwick" : title) + ".pdf", std::nullopt, {});
  if (to) {
    fs::rename(pdf, *to, ec);
    if (ec) {
      // Another file system: a copy, then the temporary file goes.
      ec.clear();
      fs::copy_file(pdf, *to, fs::copy_options::none, ec);
    }
  }
  fs::remove(pdf, ec);
  if (!to || !fs::exists(*to)) return std::nullopt;
  if (open) open(*to);
  return to;
}

}  // namespace fernwick::app::webwindow
