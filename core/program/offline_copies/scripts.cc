#include "core/program/offline_copies/scripts.h"

#include <cctype>
#include <cstdlib>

#include "lib/base/crypto.h"

namespace fernwick::mirror {

namespace {

std::string_view Carried(std::string_view name) {
  for (size_t i = 0; i < kScriptFileCount; ++i) {
    if (kScriptFiles[i].path == name) return {kScriptFiles[i].data, kScriptFiles[i].size};
  }
  std::abort();  // the build carries both; a missing one is a broken build
}

void ReplaceFirst(std::string& s, std::string_view what, std::string_view with) {
  size_t at = s.find(what);
  if (at != std::string::npos) s.replace(at, what.size(), with);
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

const std::string& VersionedWorker() {
  static const std::string versioned = [] {
    std::string t(Carried("sw.js"));
    ReplaceFirst(t, "{{VERSION}}", base::Sha256Hex(t).substr(0, 12));
    return t;
  }();
  return versioned;
}

std::string_view BootScript() { return Carried("boot.js"); }

std::string FillWorker(std::string_view versioned, const WorkerValues& v) {
  std::string s(versioned);
  ReplaceFirst(s, "{{MAX_BYTES}}", v.max_bytes > 0 ? std::to_string(v.max_bytes) : "Infinity");
  ReplaceFirst(s, "{{IMAGES}}", v.images ? "1" : "0");
  ReplaceFirst(s, "{{VIDEO}}", v.video ? "1" : "0");
  ReplaceFirst(s, "{{AUDIO}}", v.audio ? "1" : "0");
  ReplaceFirst(s, "{{TEST_UPSTREAMS}}", Join(v.test_upstreams, ","));
  // Reach entries are origin patterns; one with other characters could
  // break out of the script's string and is left out.
  std::vector<std::string> reach;
  for (const std::string& e : v.reach) {
    bool plain = !e.empty();
    for (char c : e) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::string_view(".:/*[]-").find(c) != std::string_view::npos);
    if (plain) reach.push_back(e);
  }
  ReplaceFirst(s, "{{REACH}}", v.limited ? Join(reach, " ") : "*");
  return s;
}

}  // namespace fernwick::mirror
