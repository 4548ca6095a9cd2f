#include "core/system/upload_store/names.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::uploads {

namespace fp = base::filepath;

SplitName SplitUploadName(std::string_view name) {
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string clean;
  clean.reserve(name.size());
  for (char c : name)
    if (c != '\0') clean.push_back(c);
  size_t start = clean.find_first_not_of('.');
  clean.erase(0, start == std::string::npos ? clean.size() : start);
  if (clean.empty()) return {"file", ""};
  SplitName out;
  size_t dot = clean.rfind('.');
  if (dot == std::string::npos) {
    out.stem = clean;
  } else {
    out.stem = clean.substr(0, dot);
    out.ext = clean.substr(dot);
  }
  // A very long "extension" is part of the name, not a type: it is kept
  // in the stem, which is trimmed below, and never cut into a shorter one.
  if (out.ext.size() > kMaxExtension) {
    out.stem += out.ext;
    out.ext.clear();
  }
  if (out.stem.empty()) out.stem = "file";
  // The stored name adds "-" and up to 64 digits: the stem is trimmed (at a
  // character's start) so that the whole name fits in one directory entry.
  const size_t room = kMaxNameBytes - 1 - 64 - out.ext.size();
  if (out.stem.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(out.stem[cut]) & 0xC0) == 0x80) --cut;
    out.stem.resize(cut);
  }
  return out;
}

bool IsDocumentExtension(std::string_view ext) {
  std::string lower = base::ToLower(ext);
  return lower == ".fernwick" || lower == ".html" || lower == ".htm" || lower == ".xhtml";
}

namespace {

// The file name without its document extension.
std::string DocumentStem(std::string_view path) {
  std::string name = fp::Base(path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && IsDocumentExtension(std::string_view(name).substr(dot))) name.erase(dot);
  return name;
}

}  // namespace

std::string AssetsFolderName(std::string_view abs_path) {
  std::string stem = base::ToLower(DocumentStem(abs_path));
  std::string out;
  out.reserve(stem.size());
  for (char c : stem) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (keep) {
      out.push_back(c);
    } else if (out.empty() || out.back() != '-') {
      // Every other byte (a "-", space, dot or a byte of a non-ASCII letter)
      // becomes one "-", never two in a row.
      out.push_back('-');
    }
  }
  size_t b = out.find_first_not_of('-');
  if (b == std::string::npos) return "assets-document";
  size_t e = out.find_last_not_of('-');
  return "assets-" + out.substr(b, e - b + 1);
}

std::pair<std::string, std::string> AssetsDirFor(std::string_view doc_path) {
  std::string name = "assets-" + DocumentStem(doc_path);
  return {fp::Join(fp::Dir(doc_path), name), name};
}

std::string UploadDigest(std::string_view key, std::string_view folder, std::string_view content) {
  // Fed in pieces, so the content (up to 25 MiB) is never copied.
  std::string out;
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  char digest_name[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest_name, 0), OSSL_PARAM_construct_end()};
  unsigned char md[32];
  size_t md_len = 0;
  const unsigned char nul = 0;
  bool ok = ctx && EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) == 1 &&
            EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(folder.data()), folder.size()) == 1 &&
            EVP_MAC_update(ctx, &nul, 1) == 1 &&
            EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(content.data()), content.size()) == 1 &&
            EVP_MAC_final(ctx, md, &md_len, sizeof md) == 1;
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  if (ok) return base::HexEncode(std::string_view(reinterpret_cast<const char*>(md), md_len));
  // OpenSSL without its HMAC provider: the same digest from one buffer.
  std::string data;
  data.reserve(folder.size() + 1 + content.size());
  data.append(folder).push_back('\0');
  data.append(content);
  return base::HmacSha256Hex(key, data);
}

std::string StoredName(std::string_view stem, std::string_view digest, size_t n, std::string_view ext) {
  std::string out(stem);
  out.push_back('-');
  out.append(digest.substr(0, n));
  out.append(ext);
  return out;
}

std::string HostPathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace fernwick::uploads
