// The run spec of an installed service app, from its record and the file
// as it is now, or the service error that keeps it from running.
#pragma once

#include <memory>
#include <mutex>

#include "core/apps/headless/service.h"
#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"

namespace base {
struct StillLook;
}  // namespace base

namespace fernwick::svchost {

// The manager's spec, or a service error (code and sentence): not a
// service app; not the person's own; a code change waiting in a shared
// folder; the file missing, declaring no such service any more, or without
// service code. Records a changed provides block in the store on the way
// (unless a code change waits); a failed write is logged only.
base::Result<svcrun::Spec> ServiceSpecFor(hoststate::App& a, const pageapps::Record& r);

// The run spec last built from one record and the file as it was then, for
// callers that keep the record between calls: while the record is the same
// (the caller's to know) and the file unchanged, the run spec is not built
// again. Thread-safe.
class SpecMemo {
 public:
  // The run spec kept for these file facts, if any.
  std::shared_ptr<const svcrun::Spec> Find(const void* facts) const;
  void Keep(std::shared_ptr<const void> facts, std::shared_ptr<const svcrun::Spec> spec);

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const void> facts_;  // guarded by mu_
  std::shared_ptr<const svcrun::Spec> spec_;  // guarded by mu_
};

// ServiceSpecFor as a shared spec. The record's own checks and the look at
// the file (one status call while it is unchanged) are made every time; what
// follows from the record and the file together is taken from memo (kept
// with exactly this record; may be none) when it holds the run spec built for
// the file as it is now, else built, and kept there unless the record had
// to be brought up to date.
base::Result<std::shared_ptr<const svcrun::Spec>> SharedServiceSpecFor(hoststate::App& a, const pageapps::Record& r,
                                                                       SpecMemo* memo);

// The run spec SharedServiceSpecFor would answer now for a record that
// passes its own checks with no code change waiting, when it is known
// without a look at the file (watched still since the run spec kept in memo was
// built from it, as of look when given): nothing otherwise, and then
// SharedServiceSpecFor decides.
std::shared_ptr<const svcrun::Spec> KnownServiceSpecFor(const pageapps::Record& r, const SpecMemo& memo,
                                                         base::StillLook* look = nullptr);

}  // namespace fernwick::svchost
