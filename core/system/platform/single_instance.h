// One core program per user account: the single-instance lock and the
// command channel of its owner.
//
// The owner keeps two files in the configuration folder: "lock", holding its
// process id and a line feed (mode 0644) and held under an exclusive flock
// for as long as it owns, and the Unix-domain socket "sock" (mode 0600) on
// which it listens. A process becomes the owner only while it holds the flock
// on "lock", and only such a process binds "sock" or removes the two files,
// so two processes starting at once never both listen.
//
// Channel, one exchange per connection:
//   owner  -> "FERNWICK-SINGLE-INSTANCE-1\n" (27 bytes)
//   client -> command frame: NUL, 1..4096 bytes of 0x20-0x7E, LF
//             or file frame: the path's bytes (first byte never NUL), then EOF
//   owner  -> for a command frame one answer line (control bytes as spaces)
// Commands from another user account are refused; their file paths dropped.
// Each connection is served on a thread of its own (at most 32 at once; more
// are closed unread), joined when it ends and at the latest by Unlock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::platform {

inline constexpr std::string_view kInstanceBanner = "FERNWICK-SINGLE-INSTANCE-1\n";
inline constexpr size_t kMaxCommandBytes = 4096;

class SingleInstance {
 public:
  // Takes the command text (no NUL, no line feed), returns the answer line.
  using CommandHandler = std::function<std::string(std::string_view command)>;
  // Takes a file path handed over by a later process.
  using FileCallback = std::function<void(const std::string& path)>;

  virtual ~SingleInstance() = default;

  // Makes handler the command handler (replacing an earlier one). Until one
  // is set, commands are answered "starting". The handler may run on several
  // tasks at once.
  virtual void OnCommand(CommandHandler handler) = 0;
  // Makes callback the file callback, then calls it on the caller's task for
  // every path queued so far, in arrival order.
  virtual void OnFileReceived(FileCallback callback) = 0;
  // How many handed-over paths wait for a file callback.
  virtual size_t PendingFilePaths() = 0;
  // Sends one command to the owner and gives its answer without the line feed.
  virtual base::Result<std::string> SendCommand(std::string_view command) = 0;
  // Hands a file path to the owner; gives the error of the write, if any.
  virtual base::Status SendFilePath(std::string_view path) = 0;
  // True when this process is now the owner; false with no error when
  // another live owner exists; an error when taking the lock failed.
  virtual base::Result<bool> TryLock() = 0;
  // Waits until an owner answers on "sock" with the banner: a process that
  // just took the lock may not listen yet. False when none answered within
  // limit.
  virtual bool WaitForOwner(std::chrono::milliseconds limit) = 0;
  // Stops listening and, when this process owns the lock, removes "sock" and
  // "lock" before letting the lock go. Never fails.
  virtual void Unlock() = 0;
};

// A guard for the configuration folder dir ("sock" and "lock" in it).
// Touches nothing on disk.
std::unique_ptr<SingleInstance> NewSingleInstance(const std::string& dir);

}  // namespace fernwick::platform
