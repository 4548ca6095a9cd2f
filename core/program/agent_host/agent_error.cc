#include "core/program/agent_host/agent_host.h"

#include <cerrno>

namespace fernwick::flows {
namespace {

using agentlane::Failure;
using agentlane::Fault;

// Whether err or an error it wraps has exactly this text.
bool Says(const base::Error& err, std::string_view text) {
  for (const base::Error* e = &err; e; e = e->cause()) {
    if (e->message() == text) return true;
  }
  return false;
}

}  // namespace

agentlane::Error AgentError(const access::Error& e) {
  switch (e.kind) {
    case access::Kind::kStale: {
      agentlane::Error out = Failure(Fault::kStale);
      out.etag = e.etag;
      out.save_id = e.save_id;
      return out;
    }
    case access::Kind::kReadRequired: {
      agentlane::Error out = Failure(Fault::kReadRequired, e.message);
      out.etag = e.etag;
      out.items = e.items;
      out.values = e.values;
      out.paths = e.paths;
      return out;
    }
    case access::Kind::kDataRefused: {
      agentlane::Error out = Failure(Fault::kData, e.message);
      out.status = e.status;
      out.code = e.code;
      out.rules = e.rules;
      return out;
    }
    case access::Kind::kPlain: break;
  }
  struct Row {
    std::string_view text;
    Fault fault;
  };
  static constexpr Row kRows[] = {
      {access::kNoApiRules, Fault::kNoAPIRules},      {access::kNoServedPatches, Fault::kNoPatches},
      {access::kNotReachable, Fault::kNotReachable},  {access::kNotKept, Fault::kVersionNotKept},
      {access::kTooLarge, Fault::kTooLarge},          {access::kNotComplete, Fault::kNotHTML},
  };
  for (const Row& row : kRows) {
    if (Says(e.err, row.text)) return Failure(row.fault);
  }
  if (e.err.Is(base::kNotExist) || e.err.Errno() == ENOENT) return Failure(Fault::kNotFound);
  return Failure(Fault::kOther, e.err.message());
}

}  // namespace fernwick::flows
