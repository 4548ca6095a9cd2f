// Documents the person opens with Fernwick from the file manager. On this
// system they arrive as command-line arguments (the .desktop entry's %U) and
// through the single-instance channel; DeliverOpenFile hands each one to the
// callback registered with OnOpenFile. There are no open-document events to
// subscribe to, so registering only stores the callback.
#pragma once

#include <functional>
#include <string>

namespace fernwick::platform {

// Stores the callback (replacing an earlier one).
void OnOpenFile(std::function<void(const std::string&)> callback);
// Hands one opened document to the callback: a "file://" address is turned
// into its path; anything else is passed as it came. Dropped when no
// callback is set.
void DeliverOpenFile(const std::string& item);

}  // namespace fernwick::platform
