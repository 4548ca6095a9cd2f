// Drives an ask, a page tool or an AI read of an app with one JSON request
// on standard input and prints one JSON line: the outcome or the error.
//
//   {"op": "ask", "system": "...", "question": "...", "question_bytes": N,
//    "engine": "claude", "engines": {"name": ["cmd", ...]}, "env": [...],
//    "models": {...}, "efforts": {...}, "mock": false, "allow_generic": false}
//     -> {"answer", "engine", "model", "pieces": [...]}
//   {"op": "ready", ...the ask's options}   -> {"agent", "ready", "generic"}
//   {"op": "tool", "request": {...} or its text, "system": "...", ...} -> {"artifact", "state", "model", "status"}
//   {"op": "read", "file": "...", "file_bytes": N, ...}     -> {"findings": [...], "label"}
//   {"op": "sent", "file": "..."}                            -> {"sent": "..."}
//   {"op": "read_engine", ...}                               -> {"label"}
// An error prints {"code", "message"}. "question_bytes" and "file_bytes"
// pad the text with "x" to that many bytes.
#include <iostream>
#include <iterator>
#include <string>

#include "core/agents/ai_edit/app_read.h"
#include "core/agents/ai_edit/ask.h"
#include "core/agents/ai_edit/tool.h"
#include "lib/base/context.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace {

using namespace fernwick;

std::string Str(const json::Value& in, std::string_view key) {
  const json::Value* v = in.object().Find(key);
  return v != nullptr && v->IsString() ? v->string() : "";
}

bool Bool(const json::Value& in, std::string_view key) {
  const json::Value* v = in.object().Find(key);
  return v != nullptr && v->IsBool() && v->bool_value();
}

std::string Padded(const json::Value& in, std::string_view key, std::string_view bytes_key) {
  std::string text = Str(in, key);
  if (const json::Value* n = in.object().Find(bytes_key); n != nullptr && n->IsNumber()) {
    size_t want = static_cast<size_t>(n->number().ToInt64().value_or(0));
    if (text.size() < want) text.append(want - text.size(), 'x');
  }
  return text;
}

std::map<std::string, std::string> Texts(const json::Value& in, std::string_view key) {
  std::map<std::string, std::string> out;
  if (const json::Value* v = in.object().Find(key); v != nullptr && v->IsObject()) {
    for (const auto& [k, val] : v->object()) out[k] = val.IsString() ? val.string() : "";
  }
  return out;
}

aiedit::CustomEngines Engines(const json::Value& in) {
  aiedit::CustomEngines out;
  if (const json::Value* v = in.object().Find("engines"); v != nullptr && v->IsObject()) {
    for (const auto& [k, cmd] : v->object()) {
      for (const auto& w : cmd.IsArray() ? cmd.array() : json::Array{}) out[k].push_back(w.string());
    }
  }
  return out;
}

std::vector<std::string> Env(const json::Value& in) {
  std::vector<std::string> out;
  if (const json::Value* v = in.object().Find("env"); v != nullptr && v->IsArray()) {
    for (const auto& e : v->array()) out.push_back(e.string());
  }
  return out;
}

aiedit::AskOptions AskOptionsOf(const json::Value& in) {
  return aiedit::AskOptions{.default_engine = Str(in, "engine"),
                            .engines = Engines(in),
                            .env = Env(in),
                            .models = Texts(in, "models"),
                            .efforts = Texts(in, "efforts"),
                            .mock = Bool(in, "mock"),
                            .allow_generic = Bool(in, "allow_generic"),
                            .dir = Str(in, "dir")};
}

json::Value Failure(const base::Error& e) {
  json::Value out = json::Value::MakeObject();
  out.GetOrAdd("code") = json::Value(std::string(e.code()));
  out.GetOrAdd("message") = json::Value(e.message());
  return out;
}

json::Value Strings(const std::vector<std::string>& list) {
  json::Value out = json::Value::MakeArray();
  for (const auto& s : list) out.array().push_back(json::Value(s));
  return out;
}

json::Value Run(const json::Value& in) {
  const std::string op = Str(in, "op");
  json::Value out = json::Value::MakeObject();
  if (op == "ask") {
    std::vector<std::string> pieces;
    auto r = aiedit::Ask(base::Background(), Str(in, "system"), Padded(in, "question", "question_bytes"),
                         [&](std::string_view p) { pieces.emplace_back(p); }, AskOptionsOf(in));
    if (!r) return Failure(r.error());
    out.GetOrAdd("answer") = json::Value(r->answer);
    out.GetOrAdd("engine") = json::Value(r->engine);
    out.GetOrAdd("model") = json::Value(r->model);
    out.GetOrAdd("pieces") = Strings(pieces);
  } else if (op == "ready") {
    aiedit::Readiness r = aiedit::AskReady(AskOptionsOf(in));
    out.GetOrAdd("agent") = json::Value(r.agent);
    out.GetOrAdd("ready") = json::Value(r.ready);
    out.GetOrAdd("generic") = json::Value(r.generic);
  } else if (op == "tool") {
    const json::Value* req = in.object().Find("request");
    // A string is the request body as sent; anything else is written out.
    std::string body = req == nullptr ? "" : req->IsString() ? req->string() : json::WriteScript(*req);
    auto checked = aiedit::ValidateToolRequest(body);
    if (!checked) return Failure(checked.error());
    std::vector<std::string> status;
    aiedit::ToolRunOptions o{.dir = Str(in, "dir"),
                             .default_engine = Str(in, "engine"),
                             .engines = Engines(in),
                             .env = Env(in),
                             .mock = Bool(in, "mock"),
                             .status = [&](const std::string& s) { status.push_back(s); },
                             .system_prompt = Str(in, "system")};
    auto r = aiedit::RunTool(base::Background(), *checked, o);
    if (!r) return Failure(r.error());
    out.GetOrAdd("artifact") = json::Read(r->artifact).value_or(json::Value());
    out.GetOrAdd("state") = json::Read(r->state).value_or(json::Value());
    out.GetOrAdd("model") = json::Value(r->model);
    out.GetOrAdd("status") = Strings(status);
  } else if (op == "read" || op == "read_engine") {
    aiedit::ReadOptions o{
        .default_engine = Str(in, "engine"), .engines = Engines(in), .models = Texts(in, "models"), .env = Env(in)};
    if (op == "read_engine") {
      auto label = aiedit::ReadEngine(o);
      if (!label) return Failure(label.error());
      out.GetOrAdd("label") = json::Value(*label);
      return out;
    }
    auto r = aiedit::Read(base::Background(), Padded(in, "file", "file_bytes"), o);
    if (!r) return Failure(r.error());
    json::Value list = json::Value::MakeArray();
    for (const auto& f : r->findings) {
      json::Value one = json::Value::MakeObject();
      one.GetOrAdd("kind") = json::Value(f.kind);
      one.GetOrAdd("host") = json::Value(f.host);
      one.GetOrAdd("line") = json::Value(static_cast<long long>(f.line));
      list.array().push_back(std::move(one));
    }
    out.GetOrAdd("findings") = std::move(list);
    out.GetOrAdd("label") = json::Value(r->label);
  } else if (op == "sent") {
    out.GetOrAdd("sent") = json::Value(aiedit::SentText(Padded(in, "file", "file_bytes")));
  } else {
    return Failure(base::Error("aiask_probe: unknown op " + op));
  }
  return out;
}

}  // namespace

int main() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto in = json::Read(text);
  if (!in || !in->IsObject()) {
    std::cout << R"({"code":"probe","message":"the request is not a JSON object"})" << "\n";
    return 2;
  }
  std::cout << json::WriteScript(Run(*in)) << "\n";
  return 0;
}
