// The utility stylesheets of one served folder: "/tailwindcss/<name>.css"
// answers the stylesheet compiled from the page <name>.html (else
// <name>.fernwick), kept in ".corvanta/tailwindcss/<name>.css" of the
// folder and compiled when missing.
//
// At most two compiles of served folders run at once in the whole process;
// a request for a name waits for a compile of that name already running.
// No compile failure reaches the page: the answer is then an empty
// stylesheet with status 200. A name that is no plain document path answers
// 400 (malformed) or 403 (any other refusal) with an empty body.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lib/base/error.h"

namespace fernwick::servedfront {

class Stylesheets {
 public:
  using Compile = std::function<base::Result<std::string>(const std::string& markup)>;
  struct Answer {
    int status = 200;
    std::string body;
  };

  // base_real: the folder's real path.
  Stylesheets(std::string base_real, Compile compile);

  // The answer for the escaped request path "/tailwindcss/<name>.css".
  Answer Serve(std::string_view escaped_path);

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

  std::string base_;
  Compile compile_;
  std::mutex mu_;  // guards running_
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Run>> running_;
};

}  // namespace fernwick::servedfront
