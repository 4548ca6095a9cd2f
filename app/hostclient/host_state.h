// What the app knows of the core program it supervises: how to start it
// (HostLaunch), the two lines the core answers its start with (HostReady,
// HostFailure) and the state of the core as the rest of the app sees it
// (HostState).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::hostclient {

// How to start the core program.
struct HostLaunch {
  // The core program's executable (the fernwick executable beside the app's own).
  std::string binary;
  std::vector<std::string> arguments = {"--shell-stdin"};
  // Added to the app's own environment, replacing variables of the same name.
  std::map<std::string, std::string> environment;
  // Seconds to wait for the READY or FAILED line.
  double readyTimeout = 30;
  // A descriptor that gets a copy of everything the core writes on its
  // standard error (the app's own, 2), or -1 for none.
  int stderrCopy = -1;

  HostLaunch(std::string binary, std::map<std::string, std::string> environment)
      : binary(std::move(binary)), environment(std::move(environment)) {}
};

// The record of a READY line. All six keys are required; others are ignored.
struct HostReady {
  int64_t v = 0;        // protocol version; accepted only when 1
  std::string shell;    // "http://127.0.0.1:<port>", the core's private shell interface
  int64_t port = 0;     // the same port as a number (not consulted)
  std::string epoch;    // the core's epoch for this run; never empty when accepted
  int64_t pid = 0;      // the core's process id
  std::string version;  // the core program's version text

  bool operator==(const HostReady&) const = default;
  static base::Result<HostReady> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// The record of a FAILED line. v and code are required; port and message
// are absent when their keys are missing.
struct HostFailure {
  int64_t v = 1;
  std::string code;  // "already-running" and "port-taken" among others, as the core sends it
  std::optional<int64_t> port;
  std::optional<std::string> message;

  bool operator==(const HostFailure&) const = default;
  static base::Result<HostFailure> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// The core's state: starting (the first state), running with its READY
// record, failed with its FAILED record, or stopped with a reason text.
struct HostState {
  enum class Case { running, failed, stopped, starting };
  Case kind = Case::starting;
  std::optional<HostReady> ready;      // running only
  std::optional<HostFailure> failure;  // failed only
  std::string reason;                  // stopped only

  static HostState starting() { return {}; }
  static HostState running(HostReady r) { return {Case::running, std::move(r), std::nullopt, ""}; }
  static HostState failed(HostFailure f) { return {Case::failed, std::nullopt, std::move(f), ""}; }
  static HostState stopped(std::string reason) { return {Case::stopped, std::nullopt, std::nullopt, std::move(reason)}; }

  bool operator==(const HostState&) const = default;
  // "starting", "running pid 12", "failed port-taken port 8080", "stopped: <reason>".
  std::string Describe() const;
};

// Whether the app should make a new supervisor, given the state of the one
// it has (none: true).
struct HostRestartPolicy {
  static bool shouldStart(const std::optional<HostState>& current);
};

}  // namespace fernwick::app::hostclient
