// The core program's one diagnostic log.
//
// Every line is "YYYY-MM-DDTHH:MM:SS.mmmZ message\n" (UTC, milliseconds
// truncated). A printed line is written with one write, no buffering, before
// Print returns; lines of several threads are written at once, each whole.
// The lines of every request go through the logger's writer thread instead
// (PrintSoon), several to a write. A logger that opened its file itself
// (New, NewDualWrite) rotates it once the bytes written reach kRotateBytes:
// the file is renamed to path + ".1" (replacing an older one, which is freed
// off the lines' way) and a new empty file is opened. The file is created
// with mode 0600 and opened for appending.
//
// A dual-write logger also copies every line to standard error. That copy
// never blocks: when standard error is a pipe or terminal nobody drains, lines
// are dropped there; the file keeps them all.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "lib/base/error.h"

namespace fernwick::logging {

class StderrSink;
class FileReaper;
class LineQueue;

// The file is rotated when the bytes written to it reach this size.
inline constexpr int64_t kRotateBytes = 10'485'760;

class Logger {
 public:
  // A logger appending to path (created with mode 0600); it owns and rotates
  // the file. Fails when the file cannot be opened or its size read.
  static base::Result<std::unique_ptr<Logger>> New(const std::string& path);
  // New, and every line is also copied to standard error (never blocking).
  static base::Result<std::unique_ptr<Logger>> NewDualWrite(const std::string& path);
  // A logger on standard output: owns nothing, never rotates, Close leaves
  // standard output open.
  static std::unique_ptr<Logger> NewStdout();

  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Formats the message (fmt syntax) and appends one stamped line. Never
  // reports an error; a failed write loses the line.
  template <typename... Args>
  void Printf(fmt::format_string<Args...> format, Args&&... args) {
    Print(fmt::format(format, std::forward<Args>(args)...));
  }
  // Appends one stamped line holding message (a trailing line feed in the
  // message gives an empty line after it).
  void Print(std::string_view message);
  // A stamped line for a log written many times a second by many threads
  // (a line for every request): stamped now, handed to the logger's writer
  // thread and written with the lines that came meanwhile, within moments.
  // The caller never waits on the file; it waits for room only when 1 MiB
  // of lines wait. A line given here may reach the file after a later Print.
  void PrintSoon(std::string_view message);
  // Returns once every line given to PrintSoon before is written.
  void Flush();
  // Writes the lines PrintSoon holds, then closes an owned file; later lines
  // are dropped without a word.
  void Close();

  // The path of the log file ("" for a standard-output logger).
  const std::string& path() const { return path_; }

 private:
  Logger(int fd, std::string path, int64_t written, bool owns_file, bool tee_stderr);
  static base::Result<std::unique_ptr<Logger>> Open(const std::string& path, bool tee);
  // Writes whole stamped lines with one write, rotating after it when due.
  void Put(std::string_view line);
  // Writes several, cut where a rotation falls due.
  void PutLines(std::string_view lines);
  // REQUIRES: mu_ held alone, owns_file_.
  void RotateLocked();
  static constexpr size_t kMaxSoonBytes = 1 << 20;

  // Held shared while a line is written, alone to rotate or close.
  std::shared_mutex mu_;
  int fd_;              // -1 after Close
  std::string path_;
  std::atomic<int64_t> written_;
  bool owns_file_;
  bool tee_stderr_;
  std::unique_ptr<StderrSink> stderr_;
  // Closes the older copies rotations replace (owned files only).
  std::unique_ptr<FileReaper> reaper_;
  // PrintSoon's lines on their way to the writer thread.
  std::unique_ptr<LineQueue> soon_;
};

// "2026-03-04T05:06:07.089Z": the UTC stamp of a log line for t.
std::string LogStamp(std::chrono::system_clock::time_point t);

}  // namespace fernwick::logging
