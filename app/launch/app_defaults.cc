#include "app/launch/app_defaults.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "app/coding/document.h"
#include "lib/base/file_util.h"

namespace fernwick::app::launch {

namespace {
constexpr size_t kMaxFile = 64 * 1024;
}

std::string AppDefaults::DefaultPath(std::string_view bundleID) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return fmt::format("{}/{}/defaults.json", base, bundleID);
}

AppDefaults::AppDefaults(std::string path) : path_(std::move(path)) {
  auto text = base::ReadFileLimited(path_, kMaxFile);
  if (!text) return;
  auto values = coding::DecodeDocument<std::map<std::string, bool>>(*text);
  if (values) values_ = std::move(*values);
}

bool AppDefaults::boolean(const std::string& key) const {
  auto it = values_.find(key);
  return it != values_.end() && it->second;
}

base::Status AppDefaults::setBoolean(const std::string& key, bool value) {
  values_[key] = value;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  auto written = base::WriteFileAtomic(path_, coding::EncodeDocument(values_));
  if (!written) return base::Fail(fmt::format("launch: saving {}: {}", path_, written.error().message()));
  return {};
}

}  // namespace fernwick::app::launch
