#include "core/versions/keys.h"

#include <openssl/evp.h>

#include <cctype>

#include "core/htmlutil/start_tag.h"
#include "lib/base/filepath.h"

namespace fernwick::versions {
namespace {

constexpr std::string_view kFernwickExt = ".fernwick";
constexpr size_t kMaxBaseChars = 40;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void Sha256(std::string_view data, unsigned char out[32]) {
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_sha256(), nullptr);
}

std::string Hex(const unsigned char* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 15];
  }
  return out;
}

bool IsBaseChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

}  // namespace

std::string Hash(std::string_view data) {
  unsigned char sum[32];
  Sha256(data, sum);
  return Hex(sum, 32);
}

bool IsUUIDShape(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

std::string KeyFor(std::string_view path, std::string_view page_id) {
  // The extension is taken from the last element, as filepath.Ext does.
  const std::string ext = base::filepath::Ext(path);
  if (Lower(ext) == kFernwickExt && IsUUIDShape(page_id)) {
    return std::string(kIDKeyPrefix) + Lower(page_id);
  }
  return std::string(kPathKeyPrefix) + Hash(path);
}

std::string Key(std::string_view path, std::string_view page) {
  if (Lower(base::filepath::Ext(path)) != kFernwickExt) return KeyFor(path, "");
  return KeyFor(path, htmlutil::ReadFernwickID(page));
}

bool IDFromKey(std::string_view key, std::string* id) {
  if (!key.starts_with(kIDKeyPrefix) || !IsUUIDShape(key.substr(kIDKeyPrefix.size()))) {
    if (id) id->clear();
    return false;
  }
  if (id) *id = Lower(key.substr(kIDKeyPrefix.size()));
  return true;
}

std::string DisplayBase(std::string_view path, std::string_view key) {
  std::string name = base::filepath::Base(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  std::string out;
  bool in_run = false;
  for (char c : name) {
    if (IsBaseChar(c)) {
      out.push_back(c);
      in_run = false;
    } else if (!in_run) {
      out.push_back('_');
      in_run = true;
    }
  }
  auto trim = [](char c) { return c == '.' || c == '_' || c == '-'; };
  size_t b = 0, e = out.size();
  while (b < e && trim(out[b])) ++b;
  while (e > b && trim(out[e - 1])) --e;
  out = out.substr(b, std::min(e - b, kMaxBaseChars));
  if (out.empty()) out = "file";
  unsigned char sum[32];
  Sha256(key, sum);
  return out + "-" + Hex(sum, 4);
}

bool FolderMatchesBase(std::string_view folder, std::string_view base) {
  if (folder == base) return true;
  if (!folder.starts_with(base) || folder.size() < base.size() + 2 || folder[base.size()] != '-') return false;
  for (char c : folder.substr(base.size() + 1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool SamePath(std::string_view a, std::string_view b) {
  return Lower(base::filepath::Clean(a)) == Lower(base::filepath::Clean(b));
}

}  // namespace fernwick::versions
