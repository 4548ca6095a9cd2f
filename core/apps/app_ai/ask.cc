#include "core/apps/app_ai/ask.h"

#include <atomic>
#include <chrono>

#include "core/apps/app_ai/errors.h"
#include "core/apps/app_ai/prompt.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::appai {

namespace {

using Kind = AskOutcome::Kind;

AskOutcome Fail(std::string_view code) { return {Kind::kFail, "", std::string(code), {}}; }

struct AskArgs {
  std::string prompt, system;
  bool json = false;
  std::string read;  // raw JSON; "" when absent or null
};

std::optional<AskArgs> ParseArgs(std::string_view raw) {
  auto v = json::Read(raw);
  if (!v || !v->IsObject()) return std::nullopt;
  AskArgs a;
  for (auto [key, out] : {std::pair{"prompt", &a.prompt}, std::pair{"system", &a.system}}) {
    const json::Value* m = v->Find(key);
    if (!m || m->IsNull()) continue;
    if (!m->IsString()) return std::nullopt;
    *out = m->string();
  }
  if (const json::Value* m = v->Find("json"); m && !m->IsNull()) {
    if (!m->IsBool()) return std::nullopt;
    a.json = m->bool_value();
  }
  if (const json::Value* m = v->Find("read"); m && !m->IsNull()) a.read = json::Write(*m).value_or("");
  return a;
}

std::string ReplyJSON(const std::string& text, const std::optional<std::string>& value, const std::string& engine,
                      const std::string& model) {
  json::Value v = json::Value::MakeObject();
  v.Set("text", text);
  if (value) {
    if (auto parsed = json::Read(*value)) v.Set("value", std::move(*parsed));
  }
  v.Set("engine", engine);
  if (!model.empty()) v.Set("model", model);
  return json::Write(v).value_or("{}");
}

// Runs once on every way out.
struct Once {
  std::function<void()> fn;
  void operator()() {
    if (auto f = std::exchange(fn, nullptr)) f();
  }
  ~Once() { (*this)(); }
};

}  // namespace

AskOutcome Ask(const base::Context& ctx, std::string_view raw_args, const AskHooks& h) {
  auto args = ParseArgs(raw_args);
  if (!args || base::TrimSpace(args->prompt).empty()) return Fail(kInvalid);
  const size_t in = args->prompt.size() + args->system.size();
  if (in > kAskLimit) return Fail(kTooLarge);
  if (auto refused = h.check(ctx)) return {Kind::kRefuse, "", refused->code, std::move(*refused)};

  ResolvedRead read;
  if (!args->read.empty()) {
    auto r = ResolveRead(ctx, args->read, kAskLimit - in, h.reads);
    if (!r) {
      if (r.error().code == kStopped) return {Kind::kStopped, "", "", {}};
      return {Kind::kRefuse, "", r.error().code, std::move(r.error())};
    }
    read = std::move(*r);
    if (h.note_read) h.note_read(read);
  }

  const EngineSettings settings = h.settings();
  aitools::AskJob job;
  if (!read.folder.empty()) {
    auto b = BuiltinAgent(settings.default_engine);
    if (!b) return Fail(kNoEngine);
    auto m = settings.models.find(b->name);
    job = {.app = h.app_name,
           .folder = read.folder,
           .prompt = args->prompt,
           .system = args->system,
           .json = args->json,
           .agent = b->adapter,
           .model = m != settings.models.end() && !m->second.empty() ? m->second : b->model,
           .start = h.tools_starter};
  }
  const bool allow_generic = read.folder.empty() && h.reads.full_access && h.reads.full_access();
  const aiedit::AskOptions options = [&] {
    aiedit::AskOptions o = AskOptionsFor(settings, allow_generic, h.mock);
    o.dir = h.document_dir;
    return o;
  }();
  aiedit::Readiness ready = h.ready ? h.ready(options) : aiedit::AskReady(options);
  if (!ready.ready && !h.mock) {
    h.notice(kNoEngineNotice);
    return Fail(kNoEngine);
  }
  h.notice("");

  AskSlots::Taken slot = TakeSlot(ctx, *h.slots, h.app_id, h.hourly);
  if (slot.code == kStopped) return {Kind::kStopped, "", "", {}};
  if (!slot.code.empty()) return Fail(slot.code);
  Once release{slot.release};

  if (ready.generic && h.mark_full_access) h.mark_full_access();
  const std::string engine = ready.agent.empty() ? "claude" : ready.agent;
  Once end_run{h.start_run ? h.start_run(engine, read.folder.empty() ? "" : base::filepath::Base(read.folder))
                           : std::function<void()>()};

  base::Context run = base::WithCancel(ctx);
  size_t out = 0;
  std::atomic<bool> cut = false;
  const auto started = std::chrono::steady_clock::now();

  base::Result<aitools::AskResult> answer = base::Fail("appai: no answer");
  const Engine from = read.folder.empty() ? Engine::kAIEdit : Engine::kAITools;
  if (from == Engine::kAITools) {
    answer = h.tools_ask ? h.tools_ask(run, job)
                         : base::Fail("appai: the AI tools are not available", kUnavailable);
    if (answer && !cut) {
      out += answer->text.size();
      if (out <= kAskLimit) {
        h.send_text(answer->text);
      } else {
        cut = true;
        run.Cancel();
      }
    }
  } else {
    auto piece = [&](std::string_view p) {
      if (cut) return;
      out += p.size();
      if (out <= kAskLimit) {
        h.send_text(p);
        return;
      }
      cut = true;
      run.Cancel();
    };
    const std::string system = SystemText(h.app_name, !read.files.empty(), args->system);
    const std::string prompt = WithFiles(args->prompt, read.files);
    auto a = h.edit_ask ? h.edit_ask(run, system, prompt, piece, options)
                        : aiedit::Ask(run, system, prompt, piece, options);
    if (a) {
      answer = aitools::AskResult{std::move(a->answer), std::move(a->engine), std::move(a->model)};
    } else {
      answer = base::Fail(std::move(a.error()));
    }
  }
  release();
  run.Cancel();

  AskOutcome outcome;
  std::string end;
  if (cut || (answer && answer->text.size() > kAskLimit)) {
    outcome = Fail(kTooLarge);
    end = kTooLarge;
  } else if (ctx.Done()) {
    outcome = {Kind::kStopped, "", "", {}};
    end = kStopped;
  } else if (!answer) {
    std::string code = AskErrorCode(answer.error(), args->json, from);
    end = code == kTooLarge ? std::string(kTooLarge) : "failed";
    if (code == kNoEngine) h.notice(kNoEngineNotice);
    outcome = Fail(code);
  } else {
    std::optional<std::string> value;
    if (args->json) value = JSONAnswer(answer->text);
    if (args->json && !value) {
      outcome = Fail(kBadJSON);
      end = kBadJSON;
    } else {
      outcome = {Kind::kOk, ReplyJSON(answer->text, value, answer->engine, answer->model), "", {}};
      end = "done";
    }
  }
  // The reply goes out with the run ended; the activity line follows it.
  end_run();
  if (h.answer) h.answer(outcome);
  if (h.log) {
    pageapps::Activity act;
    act.kind = "ai";
    act.end = end;
    act.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    act.root = read.folder;
    act.files = static_cast<int64_t>(read.files.size());
    if (answer) {
      act.engine = answer->engine;
      act.model = answer->model;
    } else {
      act.engine = from == Engine::kAITools ? job.agent : engine;
      act.model = job.model;
    }
    act.in = static_cast<int64_t>(in);
    act.out = static_cast<int64_t>(out);
    h.log(std::move(act));
  }
  return outcome;
}

}  // namespace fernwick::appai
