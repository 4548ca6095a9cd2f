#include "app/launch/app_defaults.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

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
  auto value = json::Read(*text);
  if (!value || !value->IsObject()) return;
  for (const auto& [key, v] : value->object()) {
    if (v.IsBool()) {
      values_[key] = *v.AsBool();
    } else if (v.IsNumber()) {
      if (auto d = v.AsDouble(); d && std::isfinite(*d)) numbers_[key] = *d;
    }
  }
}

bool AppDefaults::boolean(const std::string& key) const {
  auto it = values_.find(key);
  return it != values_.end() && it->second;
}

double AppDefaults::number(const std::string& key) const {
  auto it = numbers_.find(key);
  return it != numbers_.end() ? it->second : 0;
}

base::Status AppDefaults::setBoolean(const std::string& key, bool value) {
  numbers_.erase(key);
  values_[key] = value;
  return write();
}

base::Status AppDefaults::setNumber(const std::string& key, double value) {
  values_.erase(key);
  numbers_[key] = std::isfinite(value) ? value : 0;
  return write();
}

base::Status AppDefaults::write() {
  // Members in key order, whichever kind they are.
  std::map<std::string, json::Value> all;
  for (const auto& [k, v] : values_) all.emplace(k, json::Value(v));
  for (const auto& [k, v] : numbers_) all.emplace(k, json::Value(v));
  json::Object object;
  for (auto& [k, v] : all) object.Set(k, std::move(v));
  auto text = json::Write(json::Value(std::move(object)));
  if (!text) return base::Fail(fmt::format("launch: saving {}: {}", path_, text.error().message()));
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  auto written = base::WriteFileAtomic(path_, *text);
  if (!written) return base::Fail(fmt::format("launch: saving {}: {}", path_, written.error().message()));
  return {};
}

}  // namespace fernwick::app::launch
