#include "core/system/opener/browser.h"

#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::browser {
namespace {

constexpr auto kToolLimit = std::chrono::seconds(60);

base::Status RunTool(const std::vector<std::string>& argv) {
  auto r = base::Run(argv, "", kToolLimit);
  if (!r) return base::FailWrap("browser: " + argv[0], r.error());
  if (!r->status.ok()) {
    std::string detail = base::TrimSpace(r->err);
    return base::Failf("browser: {} {}{}{}", argv[0], r->status.ToString(), detail.empty() ? "" : ": ", detail);
  }
  return base::Ok();
}

// "file://" + the path with each segment escaped.
std::string FileURL(const std::string& path) {
  std::vector<std::string> segs;
  for (const std::string& seg : base::Split(path, "/")) segs.push_back(http::PathEscape(seg));
  return "file://" + base::Join(segs, "/");
}

}  // namespace

std::vector<std::string> OpenCommand(const std::string& target) {
  // "--" is not understood by xdg-open; a target starting with "-" is made
  // harmless by giving it as a path or URL.
  std::string arg = target;
  if (base::HasPrefix(arg, "-")) arg = "./" + arg;
  return {"xdg-open", arg};
}

std::vector<std::string> RevealCommand(const std::string& path) {
  return {"gdbus",
          "call",
          "--session",
          "--dest",
          "org.freedesktop.FileManager1",
          "--object-path",
          "/org/freedesktop/FileManager1",
          "--method",
          "org.freedesktop.FileManager1.ShowItems",
          "['" + base::ReplaceAll(FileURL(path), "'", "%27") + "']",
          ""};
}

base::Status OpenURL(const std::string& url) { return RunTool(OpenCommand(url)); }
base::Status OpenFolder(const std::string& path) { return RunTool(OpenCommand(path)); }
base::Status OpenDocument(const std::string& path) { return RunTool(OpenCommand(path)); }

base::Status Reveal(const std::string& path_in) {
  auto abs = base::filepath::Abs(path_in);
  std::string path = abs ? *abs : path_in;
  if (RunTool(RevealCommand(path))) return base::Ok();
  return RunTool(OpenCommand(base::filepath::Dir(path)));
}

}  // namespace fernwick::browser
