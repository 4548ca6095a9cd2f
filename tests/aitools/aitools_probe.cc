// Drives the AI tools service of the core as the core builds it: one JSON
// request on standard input names the record store, scratch root, home
// folder and PATH of the login environment, and the folder jobs ("run") or
// app asks ("ask") to run at once. Each status report and each job's end is
// one JSON line on standard output:
//   {"job":N,"stage":S,"text":T}
//   {"job":N,"data":RAW,"engine":E,"model":M,"sources":[...]}   (run)
//   {"job":N,"text":T,"engine":E,"model":M}                     (ask)
//   {"job":N,"code":C,"error":SENTENCE}
// Claude Code's sign-in is read from home's .claude/.credentials.json (no
// keyring is asked).
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/agents/ai_tools/service.h"
#include "lib/base/crypto.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fw = fernwick::aitools;

namespace {

std::mutex out_mu;

void Emit(json::Value v) {
  auto s = json::Write(v, json::GoNoHtmlOptions());
  std::lock_guard lk(out_mu);
  std::cout << (s ? *s : "{}") << "\n" << std::flush;
}

std::string Raw(const json::Value& v) {
  auto s = json::Write(v, json::GoNoHtmlOptions());
  return s ? *s : "null";
}

void EmitError(int i, const base::Error& e) {
  Emit(json::Value::MakeObject().Set("job", i).Set("code", e.code()).Set("error", e.message()));
}

}  // namespace

int main() {
  std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto req = json::Read(in);
  if (!req || !req->IsObject()) {
    std::cerr << "aitools_probe: the request is not a JSON object\n";
    return 2;
  }
  const json::Value& r = *req;
  std::string home(r["home"].StringOr(""));
  std::string path(r["path"].StringOr(""));
  auto store = fw::Store::Open(std::string(r["store"].StringOr("")));
  if (!store) {
    std::cerr << store.error().message() << "\n";
    return 2;
  }
  auto login = [path] {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("PATH=")) env.emplace_back(*e);
    env.push_back("PATH=" + path);
    return env;
  };
  fw::TokenFn token = [home](const base::Context& ctx) {
    return fw::ReadClaudeToken(ctx, home, [](const base::Context&) -> base::Result<std::pair<std::string, bool>> {
      return std::pair<std::string, bool>{"", false};
    });
  };
  auto service = fw::NewService(std::move(*store), std::string(r["scratch"].StringOr("")), home, login, token);
  if (!service) {
    std::cerr << service.error().message() << "\n";
    return 2;
  }
  bool ask = r["op"].StringOr("") == "ask";
  const json::Value& jobs = r["jobs"];
  std::vector<std::thread> threads;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const json::Value& j = jobs[i];
    int n = static_cast<int>(i);
    threads.emplace_back([&, n, jp = &j] {
      const json::Value& j = *jp;
      base::Context ctx = base::Background();
      if (ask) {
        fw::AskJob a{.app = std::string(j["app"].StringOr("")),
                     .folder = std::string(j["folder"].StringOr("")),
                     .prompt = std::string(j["prompt"].StringOr("")),
                     .system = std::string(j["system"].StringOr("")),
                     .json = j["json"].BoolOr(false),
                     .agent = std::string(j["agent"].StringOr("")),
                     .model = std::string(j["model"].StringOr(""))};
        auto res = (*service)->Ask(ctx, a);
        if (!res) return EmitError(n, res.error());
        Emit(json::Value::MakeObject().Set("job", n).Set("text", res->text).Set("engine", res->engine).Set("model",
                                                                                                          res->model));
        return;
      }
      const json::Value& rq = j["request"];
      fw::Job job{.folder = std::string(j["folder"].StringOr("")),
                  .level = std::string(j["level"].StringOr("read")),
                  .preferred = std::string(j["preferred"].StringOr(""))};
      job.request.request.request = std::string(rq["request"].StringOr(""));
      job.request.request.schema = rq.Find("schema") ? Raw(rq["schema"]) : R"({"type":"string"})";
      job.request.request.sources = rq["sources"].BoolOr(false);
      job.request.engine = std::string(rq["engine"].StringOr(""));
      if (j["models"].IsObject())
        for (const auto& m : j["models"].object()) job.models[m.key] = std::string(m.value.StringOr(""));
      job.status = [n](std::string_view stage, std::string_view text) {
        Emit(json::Value::MakeObject().Set("job", n).Set("stage", stage).Set("text", text));
      };
      job.put = [](const std::string& id, std::string_view bytes) -> base::Result<fw::Stored> {
        return fw::Stored{.url = "mem://" + id, .sha256 = base::Sha256Hex(bytes)};
      };
      auto res = (*service)->Run(ctx, job);
      if (!res) return EmitError(n, res.error());
      Emit(json::Value::MakeObject()
               .Set("job", n)
               .Set("data", res->data)
               .Set("engine", res->engine)
               .Set("model", res->model)
               .Set("sources", fw::SourcesJson(res->sources)));
    });
  }
  for (auto& t : threads) t.join();
  return 0;
}
