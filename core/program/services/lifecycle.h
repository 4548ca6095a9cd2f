// Background services as the running core drives them: keeping a running
// service in line with its file, starting services that keep running, the
// shell's stop and restart, and calls by service name.
//
// Every operation does nothing (or refuses) while HTML file apps do not run
// (a.services unset). None holds a lock of Services while it calls the
// manager, reads a file or writes the apps store.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/apps/headless/service.h"
#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"
#include "lib/base/context.h"

namespace fernwick::svchost {

// The file of a windowless app changed (saved through the core or edited
// outside) to bytes: a running service whose service code changed stops
// with "code_changed"; the record takes the declared provides block; a
// service of the person's own that keeps running is started again on a
// task of its own.
void ReconcileHeadlessService(hoststate::App& a, const std::string& path, std::string_view bytes,
                              const pageapps::Record& r);
// Starts the service when the apps preference is on and a manager can be
// had; a failure is logged ("Headless services: <name> was not started:
// <why>").
void EnsureServiceRunning(hoststate::App& a, const pageapps::Record& r);

// The shell's restart and stop; the plain errors below, or the manager's
// service error.
base::Status RestartHeadlessService(hoststate::App& a, const std::string& id);
base::Status StopHeadlessService(hoststate::App& a, const std::string& id);
inline constexpr std::string_view kNoSuchApp = "no such app";
inline constexpr std::string_view kAppsOff = "HTML file apps are turned off";
inline constexpr std::string_view kNoRunner = "no service runner";

// One op of the service spec describes (from ServiceSpecFor or
// SharedServiceSpecFor just before), started when it does not run: the value (raw JSON) or a service
// error. A timeout of zero lets the op's own limit apply. on_sent runs once
// the invoke went to the service; args_checked: the caller checked args
// against the op already (svcrun::CallRequest).
base::Result<std::string> CallHeadlessService(hoststate::App& a, const base::Context& ctx, const svcrun::Spec& spec,
                                              const std::string& op, std::string args,
                                              svcrun::CallerInfo caller, svcrun::Duration timeout,
                                              std::function<void(std::string_view)> on_progress,
                                              std::function<void()> on_sent = {},
                                              std::vector<std::string>* progress_with_answer = nullptr,
                                              bool args_checked = false);

// The same op started without waiting for anything (svcrun::Manager::Begin)
// when apps are on and the service runs and takes it now: false otherwise,
// done never called, and CallHeadlessService is the way on. args must have
// been checked against the op. Once true, done gets the answer and the
// progress read with it, exactly once, on whichever thread met the end.
// others_fd: as svcrun::Worker::Begin's; on_sent runs once the invoke went
// out, before the answer is read.
bool BeginHeadlessService(hoststate::App& a, const base::Context& ctx, const svcrun::Spec& spec, const std::string& op,
                          std::string args, svcrun::CallerInfo caller, svcrun::Duration timeout,
                          std::function<void(std::string_view)> on_progress, svcrun::CallDone done,
                          int others_fd = -1, std::function<void()> on_sent = {});

}  // namespace fernwick::svchost
