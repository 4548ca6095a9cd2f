#include "app/strings/team_setup.h"

#include <charconv>
#include <system_error>

#include "app/strings/pieces.h"

namespace fernwick::app::strings::TeamSetup {
namespace {

// bytes / 1,000,000 rounded to one decimal, as "%.1f" writes it in the C
// locale, whatever locale the process runs in.
std::string Megabytes(int64_t bytes) {
  char buf[64];
  const double mb = static_cast<double>(bytes) / 1'000'000.0;
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, mb, std::chars_format::fixed, 1);
  if (ec != std::errc()) return "0.0";
  return std::string(buf, end);
}

}  // namespace

std::string title(std::string_view team) { return Cat({"Set up ", team}); }

std::string inside(std::string_view name) { return Cat({"It's inside ", name, "."}); }

std::string_view firstDownloadFailedFor(std::optional<std::string_view> code) {
  if (code == "disk-full") return firstDownloadDiskFull;
  if (code == "offline") return firstDownloadOffline;
  return firstDownloadFailed;
}

std::string downloading(int64_t files, int64_t total, std::string_view size, std::string_view totalSize) {
  return Cat({"Downloading ", Num(files), " of ", Num(total), " files \u00b7 ", size, " of ", totalSize, " MB"});
}

std::string downloading(const model::FirstDownload& download) {
  return downloading(download.done, download.total, Megabytes(download.bytesDone), Megabytes(download.bytesTotal));
}

}  // namespace fernwick::app::strings::TeamSetup
