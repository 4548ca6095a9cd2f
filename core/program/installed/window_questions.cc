#include "core/program/installed/window_questions.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/session.h"
#include "core/shell/planner/facts_json.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::installed {

using hoststate::App;

namespace {

// What one window was sent: by question id, the revision and attention.
struct WindowQuestions {
  std::mutex sync_mu;  // one sync of the window at a time
  std::mutex mu;
  bool draws = false;                                              // guarded by mu
  std::map<std::string, std::pair<uint64_t, uint64_t>> sent;       // guarded by mu
};

bool InstallID(const std::string& s) {
  return s.size() == 16 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

json::Value Strings(const std::vector<std::string>& v) {
  json::Array out;
  for (const auto& s : v) out.emplace_back(s);
  return json::Value(std::move(out));
}

bool SyncWith(appbridge::AppSession& s, const std::vector<confirm::Pending>& pending) {
  auto st = s.State<WindowQuestions>();
  std::vector<const confirm::Pending*> mine;
  std::set<std::string> ids;
  for (const confirm::Pending& p : pending) {
    if (IsAppWindowQuestion(p.ask) && p.ask.program == s.id()) {
      mine.push_back(&p);
      ids.insert(p.id);
    }
  }
  std::vector<std::string> close;
  std::vector<const confirm::Pending*> send;
  {
    std::lock_guard lk(st->mu);
    if (s.Closed() || !st->draws) return false;
    for (auto it = st->sent.begin(); it != st->sent.end();) {
      if (!ids.contains(it->first)) {
        close.push_back(it->first);
        it = st->sent.erase(it);
      } else {
        ++it;
      }
    }
    for (const confirm::Pending* p : mine) {
      auto it = st->sent.find(p->id);
      if (it == st->sent.end() || it->second != std::make_pair(p->revision, p->attention)) send.push_back(p);
    }
  }
  std::sort(close.begin(), close.end());
  for (const std::string& id : close) {
    pageapps::Frame f;
    f.type = "question-close";
    f.id = id;
    (void)s.Send(f);
  }
  for (const confirm::Pending* p : send) {
    auto data = json::Write(QuestionWire(*p));
    if (!data) continue;
    pageapps::Frame f;
    f.type = "question";
    f.id = p->id;
    f.data = std::move(*data);
    if (!s.Send(f)) {
      std::lock_guard lk(st->mu);
      st->draws = false;
      st->sent.clear();
      return false;
    }
    std::lock_guard lk(st->mu);
    if (!s.Closed() && st->draws) st->sent[p->id] = {p->revision, p->attention};
  }
  return true;
}

bool SyncFor(App& a, appbridge::AppSession& s) {
  if (!a.questions) return false;
  auto st = s.State<WindowQuestions>();
  std::lock_guard sync(st->sync_mu);
  return SyncWith(s, a.questions->Pending());
}

bool Draws(appbridge::AppSession& s) {
  auto st = s.State<WindowQuestions>();
  std::lock_guard lk(st->mu);
  return st->draws && !s.Closed();
}

void SetQuestions(App& a, appbridge::AppSession& s, bool on) {
  auto st = s.State<WindowQuestions>();
  {
    std::lock_guard lk(st->mu);
    if (on && s.Closed()) return;
    st->draws = on;
    st->sent.clear();
  }
  if (on) (void)SyncFor(a, s);
}

void AnswerFrame(App& a, appbridge::AppSession& s, const pageapps::Frame& f) {
  if (f.id.empty() || f.data.empty() || !a.questions) return;
  auto v = json::Read(f.data);
  if (!v || !v->IsObject() || !(*v)["answer"].IsString()) return;
  const uint64_t revision = static_cast<uint64_t>((*v)["revision"].IntOr(0));
  const std::string answer((*v)["answer"].StringOr(""));
  const std::string text((*v)["text"].StringOr(""));
  bool found = false;
  for (const confirm::Pending& p : a.questions->Pending()) {
    if (p.id != f.id) continue;
    found = IsAppWindowQuestion(p.ask) && p.ask.program == s.id();
    break;
  }
  if (!found) return;
  auto st = a.questions->Answer(f.id, revision, answer, "", text);
  if (st || st.error().message() == "confirm: no such request") return;
  {
    auto q = s.State<WindowQuestions>();
    std::lock_guard lk(q->mu);
    q->sent.erase(f.id);
  }
  (void)SyncFor(a, s);
}

}  // namespace

bool IsAppWindowQuestion(const confirm::Ask& q) {
  static const std::set<std::string> kinds = {"appPower", "appCodeChange", "appFullAccess", "appUnpinned"};
  return kinds.contains(q.kind) && InstallID(q.program);
}

json::Value QuestionWire(const confirm::Pending& p) {
  const confirm::Ask& q = p.ask;
  json::Value o = json::Value::MakeObject();
  o.Set("id", p.id);
  o.Set("revision", static_cast<unsigned long long>(p.revision));
  if (p.attention) o.Set("attention", static_cast<unsigned long long>(p.attention));
  o.Set("kind", q.kind);
  auto some = [&o](const char* key, const std::string& v) {
    if (!v.empty()) o.Set(key, v);
  };
  auto some_list = [&o](const char* key, const std::vector<std::string>& v) {
    if (!v.empty()) o.Set(key, Strings(v));
  };
  some("appName", q.detail);
  some("document", q.document);
  some("origin", q.origin);
  some("owner", q.owner);
  some("power", q.power);
  some("target", q.target);
  some("action", q.action);
  some_list("loads", q.loads);
  some_list("mayAskFor", q.may_ask_for);
  some_list("addresses", q.addresses);
  if (q.clipboard_background) o.Set("clipboardBackground", true);
  if (q.typed) o.Set("typed", true);
  o.Set("answers", q.answers.empty() ? json::Value(nullptr) : Strings(q.answers));
  if (q.code_change) o.Set("codeChange", appcore::CodeChangeJSON(*q.code_change));
  if (!q.fixes.empty()) {
    json::Array fixes;
    for (const pageapps::ScriptFix& f : q.fixes) fixes.push_back(appcore::ScriptFixJSON(f));
    o.Set("fixes", json::Value(std::move(fixes)));
  }
  return o;
}

void RegisterWindowQuestions(App& a, appbridge::Bridge& b) {
  b.OnFrame("questions", [&a](appbridge::AppSession& s, const pageapps::Frame& f) { SetQuestions(a, s, f.ok); });
  b.OnFrame("answer", [&a](appbridge::AppSession& s, const pageapps::Frame& f) { AnswerFrame(a, s, f); });
  b.AddPart({.close = [](appbridge::AppSession& s) {
    auto st = s.State<WindowQuestions>();
    std::lock_guard lk(st->mu);
    st->draws = false;
    st->sent.clear();
  }});
  a.questions_changed.store(std::make_shared<const std::function<void()>>([&a] { SyncWindowQuestions(a); }));
}

void SyncWindowQuestions(App& a) {
  if (!a.bridge) return;
  for (const std::shared_ptr<appbridge::AppSession>& s : a.bridge->Sessions()) {
    if (Draws(*s)) (void)SyncFor(a, *s);
  }
}

}  // namespace fernwick::installed
