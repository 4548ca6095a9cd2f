#include "core/served/uploads/names.h"

namespace fernwick::servedupload {
std::string NormalizeUploadName(std::string_view name) {
  if (name.empty()) return "file";
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) continue;  // NUL and the control characters
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) continue;
    out.push_back(c);
  }
  const size_t first = out.find_first_not_of('.');
  return first == std::string::npos ? std::string() : out.substr(first);
}

std::pair<std::string, std::string> SplitUploadName(std::string_view name) {
  std::string base(name), ext;
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    base = std::string(name.substr(0, dot));
    ext = std::string(name.substr(dot));
  }
  if (base.empty()) base = "file";
  return {std::move(base), std::move(ext)};
}

std::string_view RefusalCode(int status) {
  switch (status) {
    case 400: return "bad-request";
    case 403: return "forbidden";
    case 404: return "not-found";
    case 409: return "conflict";
    case 413: return "too-large";
    case 415: return "unsupported-type";
    default: return "error";
  }
}

}  // namespace fernwick::servedupload
