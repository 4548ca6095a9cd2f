// gitread_probe: one git read from the command line, for tests and by hand.
//
//   gitread_probe log FOLDER BASE HEAD LIMIT
//   gitread_probe branches FOLDER
//   gitread_probe diff FOLDER BASE HEAD [--max-bytes N] [--path P]...
//                 [--exclude PATTERN]... [--default-exclude] [--text]
//   gitread_probe context FOLDER [--max-bytes N]
//   gitread_probe expand FOLDER SOURCES_JSON
//   gitread_probe prompt LEVEL FOLDER [--request TEXT] [--schema JSON]
//                 [--sources] [--instruction NAME=TEXT]... [--max-bytes N]
//
// Results go to standard output as JSON (diff --text: the diff text;
// context and prompt: their text; expand: the sources, each stored bytes'
// text under "text"); a failure prints its error's text on standard error
// (expand: its code, a space and the text) and exits with 1.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/agents/ai_tools/gate.h"
#include "core/agents/ai_tools/git_context.h"
#include "core/agents/ai_tools/prompt.h"
#include "core/agents/ai_tools/sources.h"
#include "core/agents/git_read/branches.h"
#include "core/agents/git_read/commits.h"
#include "core/agents/git_read/diff.h"
#include "lib/base/crypto.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/base/time_format.h"
#include "lib/json/writer.h"

namespace {

namespace gr = fernwick::gitread;
namespace at = fernwick::aitools;

int Usage() {
  std::fputs("usage: gitread_probe log|branches|diff|context|prompt ...\n", stderr);
  return 2;
}

int Failed(const base::Error& e) {
  std::fprintf(stderr, "%s\n", e.message().c_str());
  return 1;
}

void Print(const json::Value& v) {
  auto opts = json::GoIndentOptions();
  opts.escape_html = false;
  std::printf("%s\n", json::Write(v, opts).value_or("null").c_str());
}

// The value after flag at args[*i], or empty when none.
std::string Next(const std::vector<std::string>& args, size_t* i) {
  return *i + 1 < args.size() ? args[++*i] : std::string();
}

json::Value CommitJSON(const gr::Commit& c) {
  json::Object o;
  o.Set("hash", c.hash);
  o.Set("subject", c.subject);
  o.Set("author", c.author);
  o.Set("when", base::FormatRFC3339(base::SysTime(std::chrono::seconds(c.when)), c.offset_minutes * 60));
  return o;
}

json::Value BranchJSON(const gr::Branch& b) {
  json::Object o;
  o.Set("name", b.name);
  o.Set("hash", b.hash);
  if (b.remote) o.Set("remote", true);
  if (b.current) o.Set("current", true);
  return o;
}

json::Value PatchJSON(const gr::Patch& p) {
  json::Object o;
  o.Set("base", p.base);
  o.Set("head", p.head);
  o.Set("mergeBase", p.merge_base);
  json::Array files;
  for (const auto& f : p.files) {
    json::Object fo;
    fo.Set("path", f.path);
    if (!f.from.empty()) fo.Set("from", f.from);
    fo.Set("status", f.status);
    fo.Set("added", f.added);
    fo.Set("deleted", f.deleted);
    if (f.binary) fo.Set("binary", true);
    files.push_back(std::move(fo));
  }
  o.Set("files", std::move(files));
  if (!p.skipped.empty()) {
    json::Array skipped;
    for (const auto& s : p.skipped) skipped.push_back(json::Object{{"path", s.path}, {"reason", s.reason}});
    o.Set("skipped", std::move(skipped));
  }
  if (p.skipped_more) o.Set("skippedMore", p.skipped_more);
  if (p.truncated) o.Set("truncated", true);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return Usage();
  const std::string& cmd = args[0];
  gr::Pool pool;
  const base::Context ctx = base::Background();

  if (cmd == "log" && args.size() == 5) {
    auto log = gr::Log(pool, ctx, args[1], args[2], args[3], std::stoi(args[4]));
    if (!log) return Failed(log.error());
    json::Array out;
    for (const auto& c : *log) out.push_back(CommitJSON(c));
    Print(out);
    return 0;
  }
  if (cmd == "branches" && args.size() == 2) {
    auto branches = gr::Branches(pool, ctx, args[1]);
    if (!branches) return Failed(branches.error());
    json::Array out;
    for (const auto& b : *branches) out.push_back(BranchJSON(b));
    Print(out);
    return 0;
  }
  if (cmd == "diff" && args.size() >= 4) {
    gr::DiffOptions opts{args[2], args[3], {}, {}, 0};
    bool text = false;
    for (size_t i = 4; i < args.size(); ++i) {
      if (args[i] == "--max-bytes") opts.max_bytes = std::stoll(Next(args, &i));
      else if (args[i] == "--path") opts.paths.push_back(Next(args, &i));
      else if (args[i] == "--exclude") opts.exclude.push_back(Next(args, &i));
      else if (args[i] == "--default-exclude") for (const auto& p : gr::DefaultExclude()) opts.exclude.push_back(p);
      else if (args[i] == "--text") text = true;
      else return Usage();
    }
    auto patch = gr::Diff(pool, ctx, args[1], opts);
    if (!patch) return Failed(patch.error());
    if (text)
      std::fwrite(patch->text.data(), 1, patch->text.size(), stdout);
    else
      Print(PatchJSON(*patch));
    return 0;
  }
  if (cmd == "expand" && args.size() == 3) {
    auto refs_json = json::Read(args[2]);
    if (!refs_json) return Failed(refs_json.error());
    auto refs = at::ParseSourceRefs(*refs_json);
    std::map<std::string, std::string> stored;
    at::Gate gate;
    auto sources = refs ? at::Expand(ctx, gate, pool, args[1], *refs,
                                     [&](const std::string& id, std::string_view bytes) -> base::Result<at::Stored> {
                                       stored[id] = std::string(bytes);
                                       return at::Stored{"mem://" + id, base::Sha256Hex(bytes)};
                                     })
                        : base::Result<std::vector<at::Source>>(std::unexpected(refs.error()));
    if (!sources) {
      std::fprintf(stderr, "%s %s\n", sources.error().code().c_str(), sources.error().message().c_str());
      return 1;
    }
    json::Value out = at::SourcesJson(*sources);
    json::Value list = json::Value::MakeArray();
    for (size_t i = 0; i < out.size(); ++i) {
      json::Value one = out[i];
      one.Set("text", stored[sources->at(i).id]);
      list.Append(std::move(one));
    }
    Print(list);
    return 0;
  }
  if (cmd == "context" || cmd == "prompt") {
    const bool prompt = cmd == "prompt";
    if (prompt && args.size() < 3) return Usage();
    const std::string level = prompt ? args[1] : "";
    const std::string folder = prompt ? args[2] : args[1];
    int64_t max_bytes = at::kContextDiffBytes;
    at::Request request;
    for (size_t i = prompt ? 3 : 2; i < args.size(); ++i) {
      if (args[i] == "--max-bytes") max_bytes = std::stoll(Next(args, &i));
      else if (args[i] == "--request") request.request = Next(args, &i);
      else if (args[i] == "--schema") request.schema = Next(args, &i);
      else if (args[i] == "--sources") request.sources = true;
      else if (args[i] == "--instruction") {
        const std::string v = Next(args, &i);
        const size_t eq = v.find('=');
        request.instructions.push_back({v.substr(0, eq), eq == std::string::npos ? "" : v.substr(eq + 1)});
      } else {
        return Usage();
      }
    }
    at::Gate gate;
    auto context = at::GitContext(ctx, gate, pool, folder, max_bytes);
    if (!context) return Failed(context.error());
    const std::string out =
        prompt ? at::Prompt(level, base::filepath::Base(folder), *context, request) : *context;
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  return Usage();
}
