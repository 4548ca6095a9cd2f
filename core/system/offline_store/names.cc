#include "core/system/offline_store/names.h"

#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::mirror {

base::Error NotOriginError() { return base::Error("mirror: not an origin name", kNotOrigin); }
base::Error NotAddressError() { return base::Error("mirror: not an absolute http or https address", kNotAddress); }
base::Error OverPerFileError() { return base::Error("mirror: file over the per-file limit", kOverPerFile); }
base::Error KindNotKeptError() {
  return base::Error("mirror: the offline policy does not keep this kind of file", kKindNotKept);
}

namespace {

bool LowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool IsOriginName(std::string_view name) {
  if (name == kSharedOrigin) return true;
  if (name.empty() || name.size() > 252) return false;
  if (!LowerAlnum(name.front()) || !LowerAlnum(name.back())) return false;
  for (char c : name) {
    if (!LowerAlnum(c) && c != '.' && c != '-') return false;
  }
  return true;
}

bool IsBlobName(std::string_view name) {
  if (name.size() != 64) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

base::Result<std::string> NormalizeURL(std::string_view address) {
  if (address.size() > 8192) return base::Fail(NotAddressError());
  auto u = http::Parse(address);
  if (!u) return base::Fail(NotAddressError());
  return NormalizeParsedURL(address, std::move(*u));
}

base::Result<std::string> NormalizeParsedURL(std::string_view address, http::URL u) {
  if (address.size() > 8192) return base::Fail(NotAddressError());
  if (u.scheme != "http" && u.scheme != "https") return base::Fail(NotAddressError());
  if (u.has_user || u.omit_host || !u.opaque.empty() || u.Hostname().empty()) return base::Fail(NotAddressError());
  u.fragment.clear();
  u.raw_fragment.clear();
  return u.String();
}

bool Untyped(std::string_view type) {
  std::string t = base::ToLower(base::Cut(type, ";").before);
  t = base::TrimSpace(t);
  return t.empty() || t == "application/octet-stream" || t == "binary/octet-stream";
}

}  // namespace fernwick::mirror
