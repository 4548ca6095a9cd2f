// Helpers for the version store's tests: a temporary folder, a store on it
// with a fake clock in a fixed zone, and a look at the files on disk.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/history/versions/store.h"
#include "lib/base/clock.h"

namespace fernwick::versions::testing {

// A private temporary folder removed with its content at the end, in
// parent (when empty: TMPDIR, else /tmp).
class TempDir {
 public:
  explicit TempDir(const std::string& parent = "") {
    std::string base = !parent.empty() ? parent : getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    std::string tmpl = base + "/fw-versions-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    char* real = realpath(tmpl.c_str(), nullptr);
    path_ = real;
    free(real);
  }
  ~TempDir() {
    nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
  }
  const std::string& path() const { return path_; }
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFileText(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string& path) {
  auto f = Folder::OpenPath(path);
  if (!f) return {};
  auto names = f->Names();
  if (!names) return {};
  std::sort(names->begin(), names->end());
  return *names;
}

// 2025-03-04T09:11:12.345Z
inline SysTime TestStart() { return SysTime(std::chrono::milliseconds(1741079472345)); }

// A store over <tmp>/config/versions with a fake clock shown at +01:00.
struct StoreFixture {
  TempDir tmp;
  base::FakeClock clock{TestStart()};
  std::unique_ptr<Store> store;
  int offset = 3600;

  // The store's folder in parent (as TempDir's).
  explicit StoreFixture(const std::string& parent = "") : tmp(parent) { Reopen(); }
  // A fresh store over the same folder, as after a restart.
  void Reopen() {
    store = std::make_unique<Store>(tmp.Sub("config/versions"));
    store->SetClock(&clock, [this](SysTime) { return offset; });
  }
  std::string VersionsDir() const { return tmp.Sub("config/versions"); }
  // A document path under the temporary folder (the file need not exist).
  std::string Doc(const std::string& name) const { return tmp.Sub(name); }
  void Advance(std::chrono::nanoseconds d) { clock.Advance(d); }
};

}  // namespace fernwick::versions::testing

namespace fernwick::versions::testing {

// A page of a few KiB whose revision number i shows in one cell, so
// consecutive revisions differ a little (and deltas stay small).
inline std::string SamplePage(int i) {
  std::string out = "<!doctype html><html><body><h2>Budget</h2><table>";
  for (int r = 0; r < 60; ++r) {
    out += "<tr><td>line " + std::to_string(r) + "</td><td>" + std::to_string(r * 37 % 101) + "</td></tr>\n";
  }
  out += "</table><p>revision " + std::to_string(i) + "</p></body></html>";
  return out;
}

}  // namespace fernwick::versions::testing
