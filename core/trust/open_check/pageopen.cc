#include "core/trust/open_check/pageopen.h"

#include <sys/stat.h>

#include <array>

#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::pageopen {
namespace fp = base::filepath;
namespace {

constexpr std::array<std::string_view, 43> kDocuments = {
    "pdf",  "txt",  "md",   "markdown", "rtf",  "csv",  "tsv",  "json", "log",  "png",  "jpg",
    "jpeg", "gif",  "webp", "heic",     "heif", "tif",  "tiff", "bmp",  "ico",  "avif", "docx",
    "xlsx", "pptx", "odt",  "ods",      "odp",  "pages", "numbers", "key", "epub", "mp3", "m4a",
    "wav",  "aac",  "flac", "ogg",      "mp4",  "m4v",  "mov",  "webm", "mkv",  "avi"};

constexpr std::array<std::string_view, 20> kPackages = {
    "app",    "bundle",  "framework", "plugin",      "pkg",  "mpkg", "workflow",        "action", "prefpane", "saver",
    "qlgenerator", "kext", "mdimporter", "appex", "xpc", "wdgt", "scptd", "systemextension", "dext", "service"};

// The lower-cased text after the last "." of the last element.
std::string Extension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/') return "";
    if (c == '.') {
      std::string ext(path.substr(i));
      for (char& e : ext) e = static_cast<char>(e >= 'A' && e <= 'Z' ? e - 'A' + 'a' : e);
      return ext;
    }
  }
  return "";
}

base::Status Inside(std::string_view home, std::string_view path) {
  auto rel = fp::Rel(fp::Clean(home), path);
  if (!rel || base::HasPrefix(*rel, "/") || *rel == ".." || base::HasPrefix(*rel, "../")) {
    return base::Fail(std::string(kOutsideHome));
  }
  if (*rel == ".") return base::Ok();
  for (const std::string& part : base::Split(*rel, "/")) {
    if (base::HasPrefix(part, ".")) return base::Fail(std::string(kHidden));
  }
  return base::Ok();
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool Uploaded(std::string_view path) {
  std::string dir = fp::Dir(path);
  std::string name = fp::Base(dir);
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string parent = fp::Base(fp::Dir(dir));
  for (char& c : parent) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return base::HasPrefix(name, "assets-") && parent == "uploads";
}

bool IsPackage(std::string_view path) {
  std::string ext = Extension(path);
  for (std::string_view p : kPackages)
    if (ext == p) return true;
  struct stat st;
  std::string contents = fp::Join(path, "Contents");
  return ::stat(contents.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::stat(fp::Join(contents, "Info.plist").c_str(), &st) == 0;
}

}  // namespace

bool IsDocument(std::string_view path) {
  std::string ext = Extension(path);
  for (std::string_view d : kDocuments)
    if (ext == d) return true;
  return false;
}

base::Result<std::string> Lexical(std::string_view home, std::string_view base, std::string_view asked) {
  if (asked.empty() || asked.size() > 4096 || asked.find('\0') != std::string_view::npos) {
    return base::Fail(std::string(kNoPath));
  }
  std::string path;
  if (asked == "~") {
    path = std::string(home);
  } else if (base::HasPrefix(asked, "~/")) {
    path = fp::Join(home, asked.substr(2));
  } else if (asked.front() == '/') {
    path = std::string(asked);
  } else if (asked.front() == '\\') {
    return base::Fail(std::string(kNoPath));
  } else {
    path = fp::Join(base, asked);
  }
  path = fp::Clean(path);
  TRY(Inside(home, path));
  return path;
}

base::Result<std::string> Real(std::string_view home, std::string_view path, std::string_view action,
                               const std::vector<std::string>& own) {
  std::string real_home = TRY(fp::EvalSymlinks(home));
  std::string real = TRY(fp::EvalSymlinks(path));
  TRY(Inside(real_home, real));
  std::vector<struct stat> owned;
  for (const std::string& o : own) {
    struct stat st;
    if (!o.empty() && ::stat(o.c_str(), &st) == 0) owned.push_back(st);
  }
  if (!owned.empty()) {
    for (std::string p = real;; p = fp::Dir(p)) {
      struct stat st;
      if (::stat(p.c_str(), &st) == 0) {
        for (const struct stat& o : owned)
          if (SameFile(st, o)) return base::Fail("inside Fernwick's own files");
      }
      if (p == "/" || p == fp::Dir(p)) break;
    }
  }
  if (action == "document") {
    if (Uploaded(real)) return base::Fail("a file a page uploaded");
    if (!IsDocument(real)) return base::Fail(std::string(kNotDocument));
  }
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) return base::FailErrno("stat " + real, errno);
  if (action == "folder") {
    if (!S_ISDIR(st.st_mode)) return base::Fail("not a folder");
    if (IsPackage(real)) return base::Fail("a package, which opening would launch");
  } else if (action == "document") {
    if (!S_ISREG(st.st_mode)) return base::Fail("not a regular file");
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return base::Fail("an executable file");
  }
  return real;
}

}  // namespace fernwick::pageopen
