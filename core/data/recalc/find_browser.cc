// Browser discovery (see find_browser.h).
#include "core/data/recalc/find_browser.h"

#include <sys/stat.h>

#include <cstdlib>

#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace fernwick::recalc {
namespace fp = base::filepath;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string FirstExecutable(const std::vector<std::string>& paths) {
  for (const auto& p : paths)
    if (IsExecutableFile(p)) return p;
  return "";
}

const std::vector<std::string>& MacBundles() {
  static const std::vector<std::string> kBundles = {
      "Google Chrome.app/Contents/MacOS/Google Chrome", "Brave Browser.app/Contents/MacOS/Brave Browser",
      "Microsoft Edge.app/Contents/MacOS/Microsoft Edge", "Chromium.app/Contents/MacOS/Chromium"};
  return kBundles;
}

}  // namespace

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::string LookPathAny(const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (auto p = base::LookPath(n)) return *p;
  return "";
}

std::string LookPathLinux(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    auto p = base::LookPath(n);
    if (p && p->find("/flatpak/exports/bin/") == std::string::npos) return *p;
  }
  return "";
}

std::string FindInstalledBrowser(std::string_view os) {
  if (os == "darwin") {
    std::vector<std::string> paths;
    for (const auto& b : MacBundles()) paths.push_back(fp::Join("/Applications", b));
    if (std::string home = Env("HOME"); !home.empty())
      for (const auto& b : MacBundles()) paths.push_back(fp::Join(fp::Join(home, "Applications"), b));
    if (auto p = FirstExecutable(paths); !p.empty()) return p;
    return LookPathAny({"google-chrome", "chromium", "chromium-browser", "brave-browser", "microsoft-edge"});
  }
  if (os == "linux") {
    if (auto p = LookPathLinux({"google-chrome", "google-chrome-stable", "brave-browser", "microsoft-edge",
                                "microsoft-edge-stable", "chromium", "chromium-browser"});
        !p.empty())
      return p;
    return FirstExecutable({"/usr/bin/google-chrome", "/usr/bin/google-chrome-stable", "/usr/bin/brave-browser",
                            "/usr/bin/microsoft-edge", "/usr/bin/microsoft-edge-stable", "/usr/bin/chromium",
                            "/usr/bin/chromium-browser", "/snap/bin/chromium"});
  }
  if (os == "windows") {
    std::vector<std::string> paths;
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LocalAppData"}) {
      std::string dir = Env(var);
      if (dir.empty()) continue;
      paths.push_back(fp::Join(dir, "Google/Chrome/Application/chrome.exe"));
      paths.push_back(fp::Join(dir, "Microsoft/Edge/Application/msedge.exe"));
      paths.push_back(fp::Join(dir, "BraveSoftware/Brave-Browser/Application/brave.exe"));
    }
    if (auto p = FirstExecutable(paths); !p.empty()) return p;
    return LookPathAny({"chrome.exe", "msedge.exe", "brave.exe", "chromium.exe"});
  }
  return "";
}

std::string FindBrowser() {
  const std::string named = base::TrimSpace(Env(std::string(kBrowserEnv).c_str()));
  if (named.empty()) return FindInstalledBrowser("linux");
  if (base::EqualFold(named, "none")) return "";
  return IsExecutableFile(named) ? named : "";
}

std::string HeadlessFlag(std::string_view exe) {
  const std::string base = base::ToLower(fp::Base(exe));
  if (base.find("headless-shell") != std::string::npos || base.find("headless_shell") != std::string::npos)
    return "--headless";
  return "--headless=new";
}

std::string ProfileParentDir(std::string_view /*exe*/) { return ""; }

}  // namespace fernwick::recalc
