// The command-line role of the app's executable: the process becomes the
// core program, the fernwick executable in the app's own folder, with the
// argument list unchanged (the app's own path first), so that the app can
// stand in for the core on the command line.
#pragma once

#include <string>
#include <vector>

namespace fernwick::app::delegate {

// Never returns: exec of the core, or "fernwick: cannot run <path>: <error>"
// on standard error and status 127. When the app's own path cannot be read
// nothing is run ("fernwick: cannot run fernwick: <error>", 127): a bare
// name would run whatever "fernwick" lies in the current folder.
[[noreturn]] void BecomeCore(const std::vector<std::string>& arguments);

}  // namespace fernwick::app::delegate
