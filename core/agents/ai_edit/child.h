// One run of an agent's program for AI edit: the program in a process group
// of its own, its input written while its output is read, the end of its
// standard error kept, and the whole group killed when the run is cancelled
// or its output grows past what a reply may be.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aiedit {

inline constexpr size_t kMaxReply = 4'194'304;
inline constexpr size_t kTailLimit = 4096;

// Keeps the last kTailLimit bytes written to it.
class TailBuffer {
 public:
  void Write(std::string_view bytes);
  // The kept bytes trimmed of surrounding white space.
  std::string String() const;

 private:
  mutable std::mutex mu_;
  std::string data_;
};

struct ChildSpec {
  std::vector<std::string> argv;  // argv[0]: the program's full path
  std::string dir;
  std::vector<std::string> env;
  std::optional<std::string> input;  // none or empty: an input that ends at once
  // Receives standard output as it comes (none: the output is not read);
  // returning false ends the program's group at once.
  std::function<bool(std::string_view)> out;
};

struct ChildEnd {
  int exit_code = -1;  // -1 when a signal ended it
  std::string tail;    // the end of standard error, trimmed
  bool stopped = false;  // out asked for the end
};

// Runs the program to its end. The context's own error when it ended first;
// "engine_failed" with the system's text when the program cannot start.
base::Result<ChildEnd> RunChild(const base::Context& ctx, ChildSpec spec);

// A temporary folder prefix + random in the system's temporary folder,
// removed with everything in it when the guard goes.
class RunFolder {
 public:
  static base::Result<RunFolder> Make(std::string_view prefix);
  RunFolder(RunFolder&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  RunFolder(const RunFolder&) = delete;
  ~RunFolder();
  const std::string& path() const { return path_; }

 private:
  explicit RunFolder(std::string p) : path_(std::move(p)) {}
  std::string path_;
};

// Splits output into lines (a line feed ends one; what is left at the end
// is the last line) and stops once more than kMaxReply bytes came.
class LineReader {
 public:
  explicit LineReader(std::function<void(std::string_view line)> line) : line_(std::move(line)) {}
  // False once the output passed the limit.
  bool Feed(std::string_view bytes);
  // Hands over the line read together with the end of the output.
  void Finish();
  bool over() const { return over_; }

 private:
  std::function<void(std::string_view)> line_;
  std::string partial_;
  size_t total_ = 0;
  bool over_ = false;
};

}  // namespace fernwick::aiedit
