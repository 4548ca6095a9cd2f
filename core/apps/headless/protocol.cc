#include "core/apps/headless/protocol.h"

#include "lib/json/scan.h"
#include "lib/json/writer.h"

namespace fernwick::svcrun {

namespace {

void Key(std::string* out, std::string_view key) {
  out->push_back(',');  // "type" is always first
  json::AppendQuoted(out, key, json::Style::kGo, false);
  out->push_back(':');
}

void Text(std::string* out, std::string_view key, std::string_view v) {
  if (v.empty()) return;
  Key(out, key);
  json::AppendQuoted(out, v, json::Style::kGo, false);
}

void Raw(std::string* out, std::string_view key, std::string_view v) {
  if (v.empty()) return;
  Key(out, key);
  out->append(v);
}

}  // namespace

std::string EncodeLine(const Message& m) {
  std::string out;
  out.reserve(64 + m.code.size() + m.value.size() + m.args.size() + m.data.size() + m.message.size());
  out.push_back('{');
  json::AppendQuoted(&out, "type", json::Style::kGo, false);
  out.push_back(':');
  json::AppendQuoted(&out, m.type, json::Style::kGo, false);
  Text(&out, "serviceId", m.service_id);
  Text(&out, "serviceName", m.service_name);
  if (m.type == "boot" || !m.ops.empty()) {
    Key(&out, "ops");
    out.push_back('[');
    for (size_t i = 0; i < m.ops.size(); ++i) {
      if (i > 0) out.push_back(',');
      out.append("{\"name\":");
      json::AppendQuoted(&out, m.ops[i].name, json::Style::kGo, false);
      if (!m.ops[i].label.empty()) {
        out.append(",\"label\":");
        json::AppendQuoted(&out, m.ops[i].label, json::Style::kGo, false);
      }
      out.push_back('}');
    }
    out.push_back(']');
  }
  if (!m.powers.empty()) {
    Key(&out, "powers");
    out.push_back('[');
    for (size_t i = 0; i < m.powers.size(); ++i) {
      if (i > 0) out.push_back(',');
      json::AppendQuoted(&out, m.powers[i], json::Style::kGo, false);
    }
    out.push_back(']');
  }
  Text(&out, "code", m.code);
  Text(&out, "id", m.id);
  if (m.ok) {
    Key(&out, "ok");
    out.append("true");
  }
  Text(&out, "op", m.op);
  Raw(&out, "value", m.value);
  Text(&out, "message", m.message);
  Text(&out, "power", m.power);
  Text(&out, "method", m.method);
  Raw(&out, "args", m.args);
  if (m.type == "invoke") {
    Key(&out, "caller");
    out.append(m.caller.empty() ? std::string_view("{}") : std::string_view(m.caller));
  } else {
    Raw(&out, "caller", m.caller);
  }
  Raw(&out, "data", m.data);
  Text(&out, "stream", m.stream);
  out.append("}\n");
  return out;
}

std::string BootLine(const Spec& spec) {
  Message m;
  m.type = "boot";
  m.service_id = spec.id;
  m.service_name = spec.name;
  for (const auto& [name, op] : spec.ops) m.ops.push_back({name, op.label});  // std::map: byte order
  m.powers = spec.powers;
  m.code = spec.code;
  return EncodeLine(m);
}

namespace {

void AppendCaller(std::string* out, const CallerInfo& c) {
  out->push_back('{');
  bool first = true;
  auto field = [&](std::string_view key, std::string_view v) {
    if (v.empty()) return;
    if (!first) out->push_back(',');
    first = false;
    json::AppendQuoted(out, key, json::Style::kGo, false);
    out->push_back(':');
    json::AppendQuoted(out, v, json::Style::kGo, false);
  };
  field("kind", c.kind);
  field("label", c.label);
  field("origin", c.origin);
  out->push_back('}');
}

}  // namespace

std::string CallerJSON(const CallerInfo& c) {
  std::string out;
  AppendCaller(&out, c);
  return out;
}

std::string InvokeLine(std::string_view id, std::string_view op, std::string_view args, const CallerInfo& caller) {
  std::string out;
  out.reserve(64 + id.size() + op.size() + args.size() + caller.kind.size() + caller.label.size() +
              caller.origin.size());
  out.append(R"({"type":"invoke")");
  Text(&out, "id", id);
  Text(&out, "op", op);
  Raw(&out, "args", args);
  out.append(R"(,"caller":)");
  AppendCaller(&out, caller);
  out.append("}\n");
  return out;
}

base::Result<Message> DecodeLine(std::string_view line) {
  Message m;
  bool bad = false;
  std::string key_buf;
  auto kind = json::ScanTopLevel(line, [&](const json::ScannedMember& sm) {
    if (bad) return;
    std::string_view key = sm.key;
    if (!sm.key_plain) {
      auto k = json::DecodeStringToken("\"" + std::string(sm.key) + "\"");
      if (!k) {
        bad = true;
        return;
      }
      key_buf = std::move(*k);
      key = key_buf;
    }
    auto text = [&](std::string* dst) {
      if (sm.kind == json::Kind::kNull) return;  // null leaves a text empty
      if (sm.kind != json::Kind::kString) {
        bad = true;
        return;
      }
      std::string_view inner = sm.value.substr(1, sm.value.size() - 2);
      if (sm.value_plain) {
        dst->assign(inner);
        return;
      }
      auto s = json::DecodeStringToken(sm.value);
      if (!s) {
        bad = true;
        return;
      }
      *dst = std::move(*s);
    };
    auto raw = [&](std::string* dst, bool object_only) {
      if (object_only && sm.kind != json::Kind::kObject && sm.kind != json::Kind::kNull) {
        bad = true;
        return;
      }
      dst->assign(sm.value);
    };
    if (key == "type") text(&m.type);
    else if (key == "serviceId") text(&m.service_id);
    else if (key == "serviceName") text(&m.service_name);
    else if (key == "code") text(&m.code);
    else if (key == "id") text(&m.id);
    else if (key == "op") text(&m.op);
    else if (key == "message") text(&m.message);
    else if (key == "power") text(&m.power);
    else if (key == "method") text(&m.method);
    else if (key == "stream") text(&m.stream);
    else if (key == "ok") {
      if (sm.kind != json::Kind::kBool && sm.kind != json::Kind::kNull) bad = true;
      else m.ok = sm.value == "true";
    } else if (key == "value") raw(&m.value, false);
    else if (key == "args") raw(&m.args, false);
    else if (key == "data") raw(&m.data, false);
    else if (key == "caller") raw(&m.caller, true);
    else if (key == "ops" || key == "powers") {
      if (sm.kind != json::Kind::kArray) bad = true;  // read by the runtime, not by the core
    }
  });
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::kObject) return base::Fail("svcrun: a message is no JSON object");
  if (bad) return base::Fail("svcrun: a message key holds a value of the wrong type");
  return m;
}

}  // namespace fernwick::svcrun
