#include "core/system/platform/open_files.h"

#include <mutex>

#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::platform {
namespace {

std::mutex g_mu;
std::function<void(const std::string&)> g_callback;

}  // namespace

void OnOpenFile(std::function<void(const std::string&)> callback) {
  std::lock_guard lk(g_mu);
  g_callback = std::move(callback);
}

void DeliverOpenFile(const std::string& item) {
  std::string path = item;
  if (base::HasPrefix(item, "file://")) {
    if (auto u = http::Parse(item); u && !u->path.empty()) path = u->path;
  }
  std::function<void(const std::string&)> cb;
  {
    std::lock_guard lk(g_mu);
    cb = g_callback;
  }
  if (cb) cb(path);
}

}  // namespace fernwick::platform
