#include "core/system/log/stderr_line.h"

#include <string>

#include "core/system/log/stderr_sink.h"

namespace fernwick::logging {

void StderrLine(std::string_view message) {
  std::string line;
  line.reserve(kStderrPrefix.size() + message.size() + 1);
  line.append(kStderrPrefix).append(message).push_back('\n');
  StderrSink::Process().Write(line);
}

}  // namespace fernwick::logging
