#include "core/system/sandbox/program_files.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace fernwick::sandbox {

namespace {

constexpr const char* kLoaderCache = "/etc/ld.so.cache";

base::Status ReadAt(int fd, void* buf, size_t n, off_t at, const std::string& program) {
  ssize_t got = pread(fd, buf, n, at);
  if (got < 0) return base::FailErrno("sandbox: read " + program, errno);
  if (static_cast<size_t>(got) != n) return base::Fail("sandbox: " + program + " is no ELF program");
  return base::Ok();
}

}  // namespace

base::Result<std::string> ElfInterpreter(const std::string& program) {
  int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::FailErrno("sandbox: open " + program, errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  Elf64_Ehdr eh;
  TRY(ReadAt(fd, &eh, sizeof eh, 0, program));
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum > 4096) {
    return base::Fail("sandbox: " + program + " is no 64-bit ELF program");
  }
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    TRY(ReadAt(fd, &ph, sizeof ph, static_cast<off_t>(eh.e_phoff + i * sizeof ph), program));
    if (ph.p_type != PT_INTERP) continue;
    if (ph.p_filesz == 0 || ph.p_filesz > 4096) return base::Fail("sandbox: " + program + " names a bad loader");
    std::string interp(ph.p_filesz, '\0');
    TRY(ReadAt(fd, interp.data(), interp.size(), static_cast<off_t>(ph.p_offset), program));
    interp.resize(strnlen(interp.c_str(), interp.size()));
    if (interp.empty() || interp[0] != '/') return base::Fail("sandbox: " + program + " names a bad loader");
    return interp;
  }
  return std::string();
}

base::Result<std::vector<std::string>> ParseLoaderList(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& raw : base::Split(text, "\n")) {
    std::string line = base::TrimSpace(raw);
    if (line.empty()) continue;
    std::string path;
    if (size_t arrow = line.find("=> "); arrow != std::string::npos) {
      path = line.substr(arrow + 3);
      if (path.starts_with("not found")) {
        return base::Fail("sandbox: the library " + line.substr(0, line.find(' ')) + " is not found");
      }
    } else if (line[0] == '/') {
      path = line;
    } else {
      continue;  // the kernel's own vDSO, which has no file
    }
    path = path.substr(0, path.find(" (0x"));
    if (!path.empty() && path[0] == '/') out.push_back(path);
  }
  return out;
}

base::Result<std::vector<std::string>> ProgramFiles(const std::string& program) {
  std::vector<std::string> out{program};
  const std::string interp = TRY(ElfInterpreter(program));
  if (interp.empty()) return out;
  base::ProcessOptions opts;
  opts.argv = {interp, "--list", program};
  opts.env_entries = std::vector<std::string>{};  // as the confined program starts: no loader variables
  opts.capture_limit = 1 << 20;
  auto run = TRY(base::Run(opts, "", std::chrono::seconds(10)));
  if (!run.status.ok()) {
    return base::Fail("sandbox: the loader cannot list " + program + ": " + base::TrimSpace(run.err));
  }
  for (std::string& p : TRY(ParseLoaderList(run.out))) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  }
  if (std::find(out.begin(), out.end(), interp) == out.end()) out.push_back(interp);
  if (access(kLoaderCache, R_OK) == 0) out.push_back(kLoaderCache);
  return out;
}

}  // namespace fernwick::sandbox
