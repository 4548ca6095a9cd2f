#include "core/served/structure/consultation.h"

#include <utility>

#include <fmt/format.h>

#include "lib/base/quote.h"
#include "lib/json/writer.h"

namespace fernwick::structure {

Consultation::Consultation(servicelink::ServiceLink& link, std::string op_id, std::optional<std::string> op_handle,
                           std::string root_id, std::string base_dir, std::string kind)
    : link_(link),
      call_(link, commits::Consultation::Head{std::move(op_id), std::move(op_handle), std::move(root_id),
                                              std::move(base_dir), "", "", "structure", std::move(kind)}) {}

namespace {

// The refusal of a "refuse" answer as the service gave it.
commits::ServiceRefusal RefusalOf(commits::ServiceAnswer& answer) {
  commits::ServiceRefusal r;
  r.Status = answer.status;
  r.Code = std::move(answer.code);
  if (!answer.body.IsNull()) r.Body = json::Write(answer.body, json::GoOptions()).value_or("");
  r.Headers = std::move(answer.headers);
  return r;
}

}  // namespace

base::Result<Consultation::Prepared> Consultation::Prepare(json::Value steps) {
  json::Object rest;
  rest.Set("steps", std::move(steps));
  commits::ServiceAnswer answer = TRY(call_.Call("/v1/structure/prepare", rest));
  if (answer.decision == "refuse") {
    if (answer.status < 400 || answer.status > 599 || answer.code.empty()) {
      return base::Failf("structure/prepare: refusal with status {} and code {}", answer.status,
                         base::Quote(answer.code));
    }
    return Prepared{"", RefusalOf(answer)};
  }
  if (answer.decision == "proceed") {
    std::string hold = answer.holdId.value_or("");
    if (hold.empty()) return base::Fail("structure/prepare: proceed without holdId");
    return Prepared{std::move(hold), std::nullopt};
  }
  return base::Failf("structure/prepare: unknown decision {}", base::Quote(answer.decision));
}

base::Status Consultation::Settle(const std::string& hold_id, int completed, const std::vector<int>& copied,
                                  const std::string& outcome) {
  json::Object rest;
  rest.Set("holdId", hold_id);
  rest.Set("completed", completed);
  json::Value steps = json::Value::MakeArray();
  for (int i : copied) steps.array().push_back(i);
  rest.Set("copiedSteps", std::move(steps));
  rest.Set("outcome", outcome);
  commits::ServiceAnswer answer = TRY(call_.Call("/v1/structure/settle", rest));
  if (answer.ok.value_or(false)) return base::Ok();
  return base::Fail("structure/settle: " + answer.error);
}

void Consultation::Abort(const std::string& reason) { call_.Abort(reason); }

void Consultation::SettleFailed(int completed, const std::vector<int>& copied) {
  link_.AbortStructureSettle(call_.id(), completed, copied);
}

}  // namespace fernwick::structure
