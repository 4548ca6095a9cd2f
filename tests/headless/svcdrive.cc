// svcdrive PAGE OP [ARGS]: runs one op of the background service a page
// declares, under a service manager, and prints the answer as one JSON
// line: {"ok":true,"value":...} or {"ok":false,"code":"...","message":"..."}.
// The runtime is $FERNWICK_SVC_NODE (else node on PATH) and the runner
// $FERNWICK_SVC_SCRIPT (else the source tree's). Exit status 0 for an
// answer with a value, 1 for a failure, 2 for a page that offers no service.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/apps/declaration/parse.h"
#include "core/apps/declaration/service_script.h"
#include "core/apps/headless/manager.h"
#include "lib/base/file_util.h"
#include "lib/json/writer.h"

namespace {

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fernwick;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: svcdrive PAGE OP [ARGS]\n");
    return 2;
  }
  auto page = base::ReadFile(argv[1]);
  if (!page) {
    std::fprintf(stderr, "svcdrive: %s\n", page.error().message().c_str());
    return 2;
  }
  auto decl = pageapps::ParseDeclaration(*page);
  auto code = pageapps::ExtractServiceScript(*page);
  if (!decl || !decl->provides || !code) {
    std::fprintf(stderr, "svcdrive: %s offers no background service\n", argv[1]);
    return 2;
  }
  svcrun::Spec spec;
  spec.id = "svcdrive";
  spec.name = decl->provides->name;
  spec.code_hash = pageapps::ServiceCodeHash(*page);
  spec.code = *code;
  spec.ops = decl->provides->ops;
  spec.powers = decl->Powers();
  svcrun::Config cfg;
  cfg.node_path = Env("FERNWICK_SVC_NODE", "node");
  cfg.script_path = Env("FERNWICK_SVC_SCRIPT", FW_SVC_SCRIPT);
  cfg.logf = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  svcrun::Manager manager(cfg);
  svcrun::CallRequest req;
  req.op = argv[2];
  if (argc == 4) req.args = argv[3];
  req.caller.kind = "cli";
  req.caller.label = "svcdrive";
  auto value = manager.Call(base::Background(), spec, req);
  manager.Close();
  std::string line;
  if (value) {
    line = "{\"ok\":true,\"value\":" + *value + "}";
  } else {
    line = "{\"ok\":false,\"code\":" + json::Quoted(value.error().code()) +
           ",\"message\":" + json::Quoted(value.error().message()) + "}";
  }
  std::cout << line << std::endl;
  return value ? 0 : 1;
}
