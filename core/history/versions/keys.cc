#include "core/history/versions/keys.h"

#include <cctype>

#include "core/shared/html_edits/start_tag.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/pass_times.h"
#include "lib/base/strings.h"

namespace fernwick::versions {
namespace {

constexpr std::string_view kFernwickExt = ".fernwick";
constexpr size_t kMaxBaseChars = 40;

bool IsBaseChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

}  // namespace

namespace {
base::PassTime hash_pass("versions.hash");
}  // namespace

std::string Hash(std::string_view data) {
  base::TimedPass timed(hash_pass, data.size());
  return base::Sha256Hex(data);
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
  if (base::ToLower(ext) == kFernwickExt && IsUUIDShape(page_id)) {
    return std::string(kIDKeyPrefix) + base::ToLower(page_id);
  }
  return std::string(kPathKeyPrefix) + Hash(path);
}

bool KeyReadsPage(std::string_view path) { return base::ToLower(base::filepath::Ext(path)) == kFernwickExt; }

std::string Key(std::string_view path, std::string_view page) {
  if (!KeyReadsPage(path)) return KeyFor(path, "");
  return KeyFor(path, htmlutil::ReadFernwickID(page));
}

bool IDFromKey(std::string_view key, std::string* id) {
  if (!key.starts_with(kIDKeyPrefix) || !IsUUIDShape(key.substr(kIDKeyPrefix.size()))) {
    if (id) id->clear();
    return false;
  }
  if (id) *id = base::ToLower(key.substr(kIDKeyPrefix.size()));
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
  // The tag of the key this thread asked for last is kept: a save opens its
  // page's history several times, and each hash costs the digest's setup.
  thread_local std::string last_key, last_tag;
  if (last_tag.empty() || last_key != key) {
    last_tag = base::HexEncode(base::Sha256(key).substr(0, 4));
    last_key = key;
  }
  return out + "-" + last_tag;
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
  return base::ToLower(base::filepath::Clean(a)) == base::ToLower(base::filepath::Clean(b));
}

}  // namespace fernwick::versions
