// apphost_key, the build's tool for the key of the app host library:
//   apphost_key make KEYFILE HEADER    the key pair of KEYFILE (made, 0600,
//                                      when missing), its public half into HEADER
//   apphost_key public BASE64 HEADER   a given public key into HEADER
//   apphost_key sign KEYFILE FILE SIG  the signature of FILE's SHA-256 into SIG
// A header is rewritten only when its text changes.
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"

namespace {

int Fail(std::string_view what) {
  fmt::print(stderr, "apphost_key: {}\n", what);
  return 1;
}

int WriteHeader(const std::string& pub, const std::string& header) {
  std::string text =
      "// Made by apphost_key: the public key the app host library is signed with.\n"
      "#pragma once\n\n"
      "inline constexpr unsigned char kAppHostPublicKey[32] = {";
  for (size_t i = 0; i < pub.size(); i++) text += fmt::format("{}0x{:02x}", i ? ", " : "", static_cast<unsigned char>(pub[i]));
  text += "};\n";
  if (base::ReadFile(header).value_or("") == text) return 0;
  base::WriteOptions opts;
  opts.mode = 0644;
  if (auto st = base::WriteFileAtomic(header, text, opts); !st) return Fail(st.error().message());
  return 0;
}

base::Result<std::string> Seed(const std::string& keyfile, bool make) {
  auto seed = base::ReadFile(keyfile);
  if (seed && seed->size() == base::kEd25519KeySize) return *seed;
  if (!make) return base::Fail(fmt::format("{} holds no key", keyfile));
  auto pair = base::Ed25519Generate();
  if (!pair) return std::unexpected(pair.error());
  base::WriteOptions opts;
  opts.mode = 0600;
  if (auto st = base::WriteFileAtomic(keyfile, pair->private_key, opts); !st) return std::unexpected(st.error());
  return pair->private_key;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Fail("usage: apphost_key make KEYFILE HEADER | public BASE64 HEADER | sign KEYFILE FILE SIG");
  std::string_view verb = argv[1];
  if (verb == "make" && argc == 4) {
    auto seed = Seed(argv[2], true);
    if (!seed) return Fail(seed.error().message());
    auto pub = base::Ed25519PublicKey(*seed);
    if (!pub) return Fail(pub.error().message());
    return WriteHeader(*pub, argv[3]);
  }
  if (verb == "public" && argc == 4) {
    auto pub = base::Base64Decode(argv[2]);
    if (!pub || pub->size() != base::kEd25519KeySize) return Fail("FW_APPHOST_KEY is not the base64 of a 32-byte key");
    return WriteHeader(*pub, argv[3]);
  }
  if (verb == "sign" && argc == 5) {
    auto seed = Seed(argv[2], false);
    if (!seed) return Fail(seed.error().message());
    auto bytes = base::ReadFile(argv[3]);
    if (!bytes) return Fail(bytes.error().message());
    auto sig = base::Ed25519Sign(*seed, base::Sha256(*bytes));
    if (!sig) return Fail(sig.error().message());
    base::WriteOptions opts;
    opts.mode = 0644;
    if (auto st = base::WriteFileAtomic(argv[4], *sig, opts); !st) return Fail(st.error().message());
    return 0;
  }
  return Fail("usage: apphost_key make KEYFILE HEADER | public BASE64 HEADER | sign KEYFILE FILE SIG");
}
