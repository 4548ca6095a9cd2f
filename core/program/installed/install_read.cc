#include "core/program/installed/install_read.h"

#include "core/agents/ai_edit/app_read.h"
#include "core/agents/ai_edit/error.h"
#include "core/apps/host/host.h"
#include "core/program/sites/ai_edit.h"
#include "core/system/config/config.h"
#include "lib/base/crypto.h"
#include "lib/base/filepath.h"

namespace fernwick::installed {

using hoststate::App;

namespace {

aiedit::ReadOptions ReadOptionsOf(App& a) {
  auto [def, engines] = flows::AIEditEngines(a);
  return aiedit::ReadOptions{.default_engine = def, .engines = std::move(engines), .models = a.rt->cfg->AIEditModels()};
}

pageapps::AIRead RecordOf(const base::Result<aiedit::ReadOutcome>& out, const std::string& engine) {
  pageapps::AIRead r;
  if (out) {
    r.state = "done";
    r.engine = out->label;
    for (const aiedit::Finding& f : out->findings) r.findings.push_back({f.kind, f.host, f.line});
  } else {
    r.state = "failed";
    const std::string& code = out.error().code();
    r.reason = code == aiedit::kTooLarge                                                    ? "tooLarge"
               : code == aiedit::kEngineUnavailable || code == aiedit::kUnknownEngine ? "noTool"
                                                                                          : "failed";
  }
  if (r.engine.empty()) r.engine = engine;
  return r;
}

}  // namespace

pageapps::AIRead RunningAIRead(App& a) {
  auto engine = aiedit::ReadEngine(ReadOptionsOf(a));
  return pageapps::AIRead{.state = "running", .engine = engine ? *engine : ""};
}

confirm::Advice AIReadAdvice(App& a, std::string bytes, std::string path) {
  return [&a, bytes = std::move(bytes), path = std::move(path)](
             const base::Context& ctx, const std::function<void(const pageapps::AIRead&, bool)>& show) {
    const base::Context limit = base::WithTimeout(ctx, kAIReadLimit);
    const aiedit::ReadOptions o = ReadOptionsOf(a);
    const std::string engine = aiedit::ReadEngine(o).value_or("");
    const std::string key = base::Sha256Hex(engine + "\n" + aiedit::SentText(bytes));
    auto [entry, first] = a.apps->ai_reads().Begin(key);
    std::optional<pageapps::AIRead> read;
    if (first) {
      auto out = aiedit::Read(limit, bytes, o);
      read = RecordOf(out, engine);
      a.apps->ai_reads().Finish(entry, *read);
      // A read cut short by the question's end is read again next time.
      if (!out && limit.Done()) a.apps->ai_reads().Drop(key, entry);
      if (!out && !ctx.Done())
        a.Logf("HTML file apps: the AI read of {} did not finish: {}", base::filepath::Base(path), out.error().message());
    } else {
      read = appshost::AIReads::Wait(entry, limit);
    }
    if (read && !ctx.Done()) show(*read, !read->findings.empty());
  };
}

}  // namespace fernwick::installed
