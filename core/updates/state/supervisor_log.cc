#include "core/updates/state/supervisor_log.h"

#include <unistd.h>

#include <chrono>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"

namespace fernwick::update {

LogFunc OpenSupervisorLog(const std::string& dir) {
  std::string path = base::filepath::Join(dir, "supervisor.log");
  if (!base::AppendFile(path, "", 0600)) return [](std::string_view) {};
  int pid = static_cast<int>(::getpid());
  // One append a line: each line reaches the file whole even when the
  // supervisor is killed right after it.
  return [path, pid](std::string_view message) {
    std::string line = fmt::format("[supervisor {}] {} {}\n", pid,
                                   base::FormatLocal(std::chrono::system_clock::now(), "%Y/%m/%d %H:%M:%S"), message);
    (void)base::AppendFile(path, line, 0600);
  };
}

}  // namespace fernwick::update
