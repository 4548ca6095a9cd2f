#include "app/platform/xdg_file_types.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/platform/desktop_entry.h"
#include "app/platform/desktop_tools.h"
#include "app/platform/document_type.h"
#include "app/platform/xdg_dirs.h"
#include "app/shellrules/file_types.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::app::platform {

namespace {

namespace FT = shellrules::FileTypes;

// What a desktop entry id may look like: anything else the tool printed is
// not handed on to another tool.
bool IsEntryID(std::string_view id) {
  constexpr std::string_view kSuffix = ".desktop";
  if (id.size() <= kSuffix.size() || !id.ends_with(kSuffix) || id.front() == '.' || id.front() == '-') return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == '+';
    if (!ok) return false;
  }
  return true;
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  ::free(real);
  return out;
}

// The entry's Name and its program as a real path.
FT::DefaultEntry Describe(const std::string& id) {
  FT::DefaultEntry out{id};
  std::optional<std::string> file = FindDesktopEntry(id);
  if (!file) return out;
  std::optional<std::map<std::string, std::string>> keys = ReadDesktopEntry(*file);
  if (!keys) return out;
  if (auto name = keys->find("Name"); name != keys->end() && !name->second.empty()) out.name = name->second;
  if (auto exec = keys->find("Exec"); exec != keys->end()) {
    const std::string program = ExecProgram(exec->second);
    if (!program.empty()) {
      auto found = base::LookPath(program);
      if (found) out.program = RealPath(*found);
    }
  }
  return out;
}

// The person may keep their defaults read-only; the desktop's tool would
// replace the file regardless, so a file without any write bit is refused.
base::Status CheckDefaultsWritable() {
  const std::string list = ConfigHome() + "/mimeapps.list";
  auto info = base::Stat(list);
  if (!info) return base::Ok();
  if ((info->mode & 0222) == 0 || ::access(list.c_str(), W_OK) != 0) {
    return base::Fail("platform: " + list + " is read-only, so the default app cannot change", base::kPermission);
  }
  return base::Ok();
}

base::Status SetDefault(const std::string& entryID) {
  TRY(CheckDefaultsWritable());
  TRY(RunDesktopTool({"xdg-mime", "default", entryID, std::string(FT::kDocumentType)}));
  std::optional<std::string> now = TRY(DefaultEntryFor(std::string(FT::kDocumentType)));
  if (now != entryID) {
    return base::Fail("platform: the desktop still opens " + std::string(FT::kDocumentType) + " with " +
                      now.value_or("nothing") + ", not " + entryID);
  }
  return base::Ok();
}

}  // namespace

base::Result<std::optional<std::string>> DefaultEntryFor(const std::string& type) {
  std::string id = TRY(RunDesktopTool({"xdg-mime", "query", "default", type}));
  // Some desktops answer a list; the first entry counts.
  id = id.substr(0, id.find_first_of(";\n"));
  if (!IsEntryID(id)) return std::nullopt;
  return id;
}

XdgFileTypes::XdgFileTypes(loop::Loop& loop, std::string program, std::string buildID)
    : loop_(loop), program_(std::move(program)), buildID_(std::move(buildID)), worker_(4) {}

appmodel::FileTypeOwner XdgFileTypes::owner() {
  auto id = DefaultEntryFor(std::string(FT::kDocumentType));
  if (!id || !*id) return appmodel::FileTypeOwner::other();
  return FT::ownerOf(Describe(**id), buildID_, RealPath(program_));
}

base::Status XdgFileTypes::makeDefaultNow() {
  TRY(RegisterDocumentType(program_, buildID_));
  return SetDefault(FT::entryID(buildID_));
}

namespace {

// The person's web browser: what the desktop's settings name, else the
// handler of https addresses; absent when neither names an entry.
base::Result<std::optional<std::string>> DefaultBrowserEntry() {
  if (auto named = RunDesktopTool({"xdg-settings", "get", "default-web-browser"})) {
    std::string id = named->substr(0, named->find_first_of(";\n"));
    if (IsEntryID(id)) return id;
  }
  return DefaultEntryFor(std::string(FT::kBrowserType));
}

}  // namespace

base::Status XdgFileTypes::stopOpeningNow() {
  std::optional<std::string> browser = TRY(DefaultBrowserEntry());
  if (!browser) return base::Ok();
  return SetDefault(*browser);
}

void XdgFileTypes::makeDefault(std::function<void(base::Status)> done) {
  RunLater([this] { return makeDefaultNow(); }, std::move(done));
}

void XdgFileTypes::stopOpening(std::function<void(base::Status)> done) {
  RunLater([this] { return stopOpeningNow(); }, std::move(done));
}

void XdgFileTypes::RunLater(std::function<base::Status()> job, std::function<void(base::Status)> done) {
  auto shared = std::make_shared<std::function<void(base::Status)>>(std::move(done));
  const bool queued = worker_.Add([this, job = std::move(job), shared] {
    base::Status status = job();
    loop_.Post([shared, status = std::move(status)] { (*shared)(status); });
  });
  if (!queued) {
    loop_.Post([shared] { (*shared)(base::Fail("platform: the default app is already being changed")); });
  }
}

bool OpenBundledPage(const std::string& resources, const std::string& name) {
  const std::string page = resources + "/" + name + ".html";
  if (!base::IsRegular(page)) return false;
  auto browser = DefaultEntryFor(std::string(FT::kBrowserType));
  if (!browser || !*browser) return false;
  std::optional<std::string> entry = FindDesktopEntry(**browser);
  if (!entry) return false;
  base::ProcessOptions opts;
  opts.argv = {"gio", "launch", *entry, page};
  opts.out = base::Stdio::kNull;
  opts.err = base::Stdio::kNull;
  return base::StartDetached(std::move(opts)).has_value();
}

}  // namespace fernwick::app::platform
