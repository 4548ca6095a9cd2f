#include "app/hostclient/host_state.h"

#include <fmt/format.h>

#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::hostclient {
namespace {

using coding::Field;

constexpr auto kReadyFields = std::tuple{
    Field{"v", &HostReady::v},         Field{"shell", &HostReady::shell}, Field{"port", &HostReady::port},
    Field{"epoch", &HostReady::epoch}, Field{"pid", &HostReady::pid},     Field{"version", &HostReady::version},
};

constexpr auto kFailureFields = std::tuple{
    Field{"v", &HostFailure::v},
    Field{"code", &HostFailure::code},
    Field{"port", &HostFailure::port},
    Field{"message", &HostFailure::message},
};

}  // namespace

base::Result<HostReady> HostReady::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<HostReady>(v, at, kReadyFields);
}

base::Result<HostFailure> HostFailure::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<HostFailure>(v, at, kFailureFields);
}

json::Value HostReady::ToJSON() const { return coding::EncodeRecord(*this, kReadyFields); }
json::Value HostFailure::ToJSON() const { return coding::EncodeRecord(*this, kFailureFields); }

std::string HostState::Describe() const {
  switch (kind) {
    case Case::starting:
      return "starting";
    case Case::running:
      return fmt::format("running pid {} shell {}", ready->pid, ready->shell);
    case Case::failed:
      return fmt::format("failed {}{}{}", failure->code, failure->port ? fmt::format(" port {}", *failure->port) : "",
                         failure->message ? " message " + *failure->message : "");
    case Case::stopped:
      return "stopped: " + reason;
  }
  return "";
}

bool HostRestartPolicy::shouldStart(const std::optional<HostState>& current) {
  if (!current) return true;
  return current->kind == HostState::Case::failed || current->kind == HostState::Case::stopped;
}

}  // namespace fernwick::app::hostclient
