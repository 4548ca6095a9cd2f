#include "core/shell/planner/effect.h"

#include <fmt/format.h>

#include "lib/json/writer.h"

namespace fernwick::appcore {
namespace {

class Writer {
 public:
  explicit Writer(std::string* out) : out_(out) {}
  void Key(std::string_view key) {
    out_->push_back(first_ ? '{' : ',');
    first_ = false;
    json::AppendQuoted(out_, key, json::Style::kGo, false);
    out_->push_back(':');
  }
  void Text(std::string_view key, const std::string& v, bool always = false) {
    if (v.empty() && !always) return;
    Key(key);
    json::AppendQuoted(out_, v, json::Style::kGo, false);
  }
  void Flag(std::string_view key, bool v) {
    if (!v) return;
    Key(key);
    *out_ += "true";
  }
  void Number(std::string_view key, auto v) {
    if (v == 0) return;
    Key(key);
    *out_ += fmt::format("{}", v);
  }
  void List(std::string_view key, const std::vector<std::string>& v) {
    if (v.empty()) return;
    Key(key);
    out_->push_back('[');
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out_->push_back(',');
      json::AppendQuoted(out_, v[i], json::Style::kGo, false);
    }
    out_->push_back(']');
  }
  void Raw(std::string_view key, const std::string& v) {
    if (v.empty()) return;
    Key(key);
    *out_ += v;
  }
  void End() { *out_ += first_ ? "{}" : "}"; }

 private:
  std::string* out_;
  bool first_ = true;
};

}  // namespace

std::string EffectJSON(const Effect& e) {
  std::string out;
  Writer w(&out);
  w.Text("type", e.type, true);
  w.Text("folderID", e.folder_id);
  w.Text("parentID", e.parent_id);
  w.Text("path", e.path);
  w.Text("name", e.name);
  w.Text("programID", e.program_id);
  w.Text("documentID", e.document_id);
  w.Text("requestID", e.request_id);
  w.Number("revision", e.revision);
  w.Text("answer", e.answer);
  w.Text("text", e.text);
  w.Text("key", e.key);
  w.Text("root", e.root);
  w.Raw("value", e.value);
  w.Flag("on", e.on);
  w.Flag("shared", e.shared);
  w.List("ids", e.ids);
  w.Text("route", e.route);
  w.Text("pane", e.pane);
  w.Text("username", e.username);
  w.Flag("force", e.force);
  w.Flag("existing", e.existing);
  w.Flag("confirmed", e.confirmed);
  w.Text("conflict", e.conflict);
  w.Text("keep", e.keep);
  w.Text("choice", e.choice);
  w.List("acknowledged", e.acknowledged);
  w.Number("port", e.port);
  w.Text("tool", e.tool);
  w.Text("model", e.model);
  w.Text("effort", e.effort);
  w.Text("command", e.command);
  w.Text("version", e.version);
  w.Text("prompt", e.prompt);
  w.End();
  return out;
}

Effect::Effect() noexcept = default;
Effect::Effect(const Effect&) = default;
Effect::Effect(Effect&&) noexcept = default;
Effect& Effect::operator=(const Effect&) = default;
Effect& Effect::operator=(Effect&&) noexcept = default;
Effect::~Effect() = default;
bool Effect::operator==(const Effect&) const = default;

}  // namespace fernwick::appcore
