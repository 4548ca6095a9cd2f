#include "core/structure/consultation.h"

#include <utility>

#include <fmt/format.h>

#include "core/served/clock.h"
#include "lib/base/quote.h"
#include "lib/json/writer.h"

namespace fernwick::structure {

Consultation::Consultation(servicelink::ServiceLink& link, std::string op_id, std::optional<std::string> op_handle,
                           std::string root_id, std::string kind)
    : link_(link),
      consult_id_(served::RandomHexId(16)),
      op_id_(std::move(op_id)),
      op_handle_(std::move(op_handle)),
      root_id_(std::move(root_id)),
      kind_(std::move(kind)) {}

json::Object Consultation::Head() const {
  json::Object o;
  o.Set("consultId", consult_id_);
  o.Set("opId", op_id_);
  o.Set("opHandle", op_handle_ ? json::Value(*op_handle_) : json::Value());
  o.Set("root", root_id_);
  o.Set("name", "");
  o.Set("canonicalPath", "");
  o.Set("lane", "structure");
  o.Set("origin", kind_);
  return o;
}

namespace {

// The refusal of a "refuse" answer as the service gave it.
commits::ServiceRefusal RefusalOf(const json::Value& answer, int status, std::string code) {
  commits::ServiceRefusal r;
  r.Status = status;
  r.Code = std::move(code);
  if (const json::Value* body = answer.Find("body"); body && !body->IsNull())
    r.Body = json::Write(*body, json::GoOptions()).value_or("");
  if (const json::Value* headers = answer.Find("headers"); headers && headers->IsObject()) {
    for (const auto& m : headers->object().members())
      if (m.value.IsString()) r.Headers.emplace_back(m.key, m.value.string());
  }
  return r;
}

}  // namespace

base::Result<Consultation::Prepared> Consultation::Prepare(json::Value steps) {
  json::Object body = Head();
  body.Set("steps", std::move(steps));
  json::Value answer;
  TRY(link_.Consult("/v1/structure/prepare", json::Value(std::move(body)), &answer));
  const std::string decision(answer["decision"].StringOr(""));
  if (decision == "refuse") {
    const int64_t status = answer["status"].IntOr(0);
    const std::string code(answer["code"].StringOr(""));
    if (status < 400 || status > 599 || code.empty()) {
      return base::Failf("structure/prepare: refusal with status {} and code {}", status, base::Quote(code));
    }
    return Prepared{"", RefusalOf(answer, static_cast<int>(status), code)};
  }
  if (decision == "proceed") {
    std::string hold(answer["holdId"].StringOr(""));
    if (hold.empty()) return base::Fail("structure/prepare: proceed without holdId");
    return Prepared{std::move(hold), std::nullopt};
  }
  return base::Failf("structure/prepare: unknown decision {}", base::Quote(decision));
}

base::Status Consultation::Settle(const std::string& hold_id, int completed, const std::vector<int>& copied,
                                  const std::string& outcome) {
  json::Object body = Head();
  body.Set("holdId", hold_id);
  body.Set("completed", completed);
  json::Value steps = json::Value::MakeArray();
  for (int i : copied) steps.array().push_back(i);
  body.Set("copiedSteps", std::move(steps));
  body.Set("outcome", outcome);
  json::Value answer;
  TRY(link_.Consult("/v1/structure/settle", json::Value(std::move(body)), &answer));
  if (answer["ok"].IsBool() && answer["ok"].bool_value()) return base::Ok();
  return base::Fail("structure/settle: " + std::string(answer["error"].StringOr("")));
}

void Consultation::Abort(const std::string& reason) {
  json::Object body;
  body.Set("consultId", consult_id_);
  body.Set("reason", reason);
  link_.AbortWith(std::move(body), reason);
}

void Consultation::SettleFailed(int completed, const std::vector<int>& copied) {
  link_.AbortStructureSettle(consult_id_, completed, copied);
}

}  // namespace fernwick::structure
