// The utility stylesheets of one served folder: "/tailwindcss/<name>.css"
// answers the stylesheet compiled from the page <name>.html (else
// <name>.fernwick), kept in ".corvanta/tailwindcss/<name>.css" of the
// folder and compiled when missing.
//
// A kept stylesheet whose file was last modified a while before it was read
// is answered from memory, with its entity tag, while its file keeps its
// identity, size and times. A name answered so before is answered again by
// one status call of its output's path as the request names it, while no
// compile or refresh runs in the folder: the same file, unchanged, is what
// the path checks passed before.
//
// At most two compiles of served folders run at once in the whole process;
// a request for a name waits for a compile of that name already running.
//
// Refresh recompiles a name in the background after a committed write of a
// page that links it, and writes the output only while the stored document
// is still that page (under the document's path lock), so an older
// refresh never overwrites a newer one. Per name, one refresh runs and at
// most one more waits: newer markup replaces the waiting one, so saves in
// quick succession hold at most two pages of a name, never one per save.
// No compile failure reaches the page: the answer is then an empty
// stylesheet with status 200. A name that is no plain document path answers
// 400 (malformed) or 403 (any other refusal) with an empty body.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/file_identity.h"
#include "lib/base/error.h"
#include "lib/base/thread_set.h"

namespace fernwick::servedfront {

class Stylesheets {
 public:
  // Names refreshed at once in one folder; a refresh past them is dropped
  // (logged) and the kept stylesheet stays until the next save or miss.
  static constexpr size_t kRefreshTasks = 32;
  using Compile = std::function<base::Result<std::string>(const std::string& markup)>;
  struct Answer {
    int status = 200;
    std::string body;
    std::string etag;  // the body's entity tag when known ("": worked out by the sender)
    // A kept output's bytes, shared instead of copied into body.
    std::shared_ptr<const std::string> kept;
    // The answer's bytes: the kept output's, else body.
    std::string_view bytes() const { return kept ? std::string_view(*kept) : std::string_view(body); }
  };

  // base_real: the folder's real path.
  Stylesheets(std::string base_real, Compile compile);

  // Joins the background refreshes (each bounded by its compile's limit).
  ~Stylesheets();
  Stylesheets(const Stylesheets&) = delete;
  Stylesheets& operator=(const Stylesheets&) = delete;

  // The answer for the escaped request path "/tailwindcss/<name>.css".
  Answer Serve(std::string_view escaped_path);

  // After a committed write of a page whose markup links the stylesheet of
  // name: a request for name that follows waits for this refresh. Failures
  // go to the log hook as "compileTailwind failed (non-fatal): ...".
  void Refresh(const std::string& name, std::string markup);
  // Where refresh failures are told (standard error when unset).
  void SetLog(std::function<void(std::string_view line)> log) { log_ = std::move(log); }

  // The kept output of a name and the page it is compiled from (absolute
  // paths inside the folder), or the path refusal.
  base::Result<std::string> OutputPath(const std::string& name) const;
  base::Result<std::string> SourcePath(const std::string& rel) const;

 private:
  struct Run {
    int count = 0;
    bool done = false;
  };
  void Begin(const std::string& name);
  void End(const std::string& name);
  void Wait(const std::string& name);
  base::Result<std::string> CompileOnMiss(const std::string& out, const std::string& src);
  // Runs refreshes of name until none waits; ends the name's refresh run.
  void RefreshLoop(const std::string& name, std::string markup);
  // Compiles markup and writes it when the stored document is still its page.
  base::Status RefreshOnce(const std::string& name, const std::string& markup);
  void LogFailure(const base::Error& e) const;
  // A kept output and its file as it was read.
  struct KeptOutput {
    base::FileIdentity key;
    std::string css, etag;
  };
  // The kept output at out as memory holds it, while the file stands as it
  // was read; else read (and held when its times are settled). held: the
  // output the answer shares, when memory holds it.
  std::optional<Answer> ReadOutput(const std::string& out, std::shared_ptr<const KeptOutput>* held);
  // A name answered from memory before, with its output's path inside the
  // folder as the request names it (links not resolved).
  struct KeptName {
    std::string named;
    std::shared_ptr<const KeptOutput> output;
  };
  // The answer for the escaped name raw from memory while its output's file
  // stands as it was read and no compile or refresh runs; else none.
  std::optional<Answer> KeptForName(std::string_view raw);
  void KeepName(std::string_view raw, const std::string& name, std::shared_ptr<const KeptOutput> output);
  // REQUIRES: mu_ held. Publishes whether a compile or refresh runs.
  void NoteRunsLocked() { busy_.store(!running_.empty(), std::memory_order_release); }

  std::string base_;
  Compile compile_;
  std::mutex mu_;  // guards running_
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Run>> running_;
  // Names whose refresh runs, with the newest markup waiting after it.
  std::map<std::string, std::optional<std::string>> refreshing_;
  std::function<void(std::string_view line)> log_;
  // Kept outputs read before, by path (at most kMaxKeptOutputs).
  static constexpr size_t kMaxKeptOutputs = 64;
  std::mutex kept_mu_;
  std::map<std::string, std::shared_ptr<const KeptOutput>> kept_;
  // By the escaped name of the request (at most kMaxKeptOutputs).
  std::map<std::string, std::shared_ptr<const KeptName>, std::less<>> kept_names_;
  std::atomic<bool> busy_{false};  // running_ is not empty
  base::ThreadSet tasks_{kRefreshTasks};
};

}  // namespace fernwick::servedfront
