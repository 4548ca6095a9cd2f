// Following moves: records of a moved file or folder go to the new path.
#include "core/trust/tiers/store.h"

#include "core/trust/tiers/join_errors.h"

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::tier {
namespace fp = base::filepath;

namespace {

// Whether p, cleaned, is base, cleaned, or lies under it (bytes).
bool AtOrUnder(std::string_view p, std::string_view base) {
  std::string cp = fp::Clean(p), cb = fp::Clean(base);
  return cp == cb || cp.starts_with(cb == "/" ? cb : cb + "/");
}

// p with its old prefix replaced by new_path; p unchanged when not under old.
std::string RebindPath(std::string_view p, std::string_view old_path, std::string_view new_path) {
  std::string cp = fp::Clean(p), co = fp::Clean(old_path);
  if (!cp.starts_with(co)) return cp;
  std::string rest = cp.substr(co.size());
  if (!rest.empty() && rest[0] != '/') return cp;
  return fp::Clean(new_path) + rest;
}

}  // namespace

base::Status Store::Rebind(std::string_view old_path, std::string_view new_path) const {
  std::string o = CanonicalPath(old_path), n = CanonicalPath(new_path);
  std::vector<base::Error> errs;
  for (std::string_view kind : {"mine", "seen", "answer"}) {
    if (auto st = RebindKind(kind, o, n); !st) errs.push_back(st.error());
  }
  return JoinErrors(std::move(errs));
}

base::Status Store::RebindKind(std::string_view kind, const std::string& old_path, const std::string& new_path) const {
  auto entries = base::ListDir(fp::Join(dir_, kind));
  if (!entries) return base::Ok();
  std::vector<base::Error> errs;
  for (const auto& e : *entries) {
    std::string file = File(kind, e.name);
    auto text = base::ReadFile(file);
    if (!text) continue;
    std::string bytes, moved_to;
    if (kind == "mine") {
      auto rec = DecodeMine(*text);
      if (!rec || !AtOrUnder(rec->path, old_path)) continue;
      rec->path = RebindPath(rec->path, old_path, new_path);
      moved_to = rec->path;
      bytes = EncodeMine(*rec);
    } else if (kind == "seen") {
      auto rec = DecodeSeen(*text);
      if (!rec || !AtOrUnder(rec->path, old_path)) continue;
      rec->path = RebindPath(rec->path, old_path, new_path);
      moved_to = rec->path;
      bytes = EncodeSeen(*rec);
    } else {
      auto rec = DecodeAnswer(*text);
      if (!rec || !AtOrUnder(rec->path, old_path)) continue;
      rec->path = RebindPath(rec->path, old_path, new_path);
      if (!rec->display.empty()) rec->display = rec->path;
      moved_to = rec->path;
      bytes = EncodeAnswer(*rec);
    }
    std::string target = File(kind, base::Sha256Hex(moved_to));
    if (auto st = Write(target, bytes); !st) {
      errs.push_back(st.error());
      continue;
    }
    if (target != file) {
      auto st = base::Remove(file);
      if (!st && !st.error().Is(base::kNotExist)) errs.push_back(st.error());
    }
  }
  return JoinErrors(std::move(errs));
}

}  // namespace fernwick::tier
