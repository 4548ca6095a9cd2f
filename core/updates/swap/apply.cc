#include "core/updates/swap/apply.h"

#include "core/updates/swap/paths.h"
#include "core/updates/swap/process.h"
#include "core/updates/swap/swap_files.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::update {
namespace fp = base::filepath;

base::Result<State> Prepare(const ApplyParams& p) {
  if (p.from.empty() || p.to.empty() || p.install_path.empty() || p.staged_path.empty() || p.old_pid <= 0) {
    return base::Fail("update: incomplete apply parameters");
  }
  TRY(base::MkdirAll(p.dir, 0700));
  State st;
  st.phase = "applying";
  st.from = p.from;
  st.to = p.to;
  st.old_pid = p.old_pid;
  st.install_path = p.install_path;
  st.previous_path = PreviousPathFor(p.install_path);
  st.txid = TRY(NewTxid());
  st.time = std::chrono::system_clock::now();
  st.handoff_path = p.handoff_path;
  TRY(WriteState(p.dir, st));
  if (auto sw = SwapIn(p.staged_path, p.install_path, st.previous_path); !sw) {
    (void)base::Remove(fp::Join(p.dir, "state.json"));
    return base::Fail("swap: " + sw.error().message());
  }
  return st;
}

base::Result<State> Apply(const ApplyParams& p) {
  State st = TRY(Prepare(p));
  std::vector<std::string> args = {"--finish-update"};
  base::Status started = p.start ? p.start(st.previous_path, args)
                                 : [&]() -> base::Status {
                                     auto pid = StartDetachedChild(st.previous_path, args);
                                     if (!pid) return std::unexpected(pid.error());
                                     return base::Ok();
                                   }();
  if (!started) {
    if (auto undo = Unswap(p.staged_path, p.install_path, st.previous_path); !undo) {
      return base::Fail(fmt::format("start supervisor: {}; and could not undo the swap: {}", started.error().message(),
                                    undo.error().message()));
    }
    (void)base::Remove(fp::Join(p.dir, "state.json"));
    return base::Fail("start supervisor: " + started.error().message());
  }
  (void)base::Remove(fp::Join(p.dir, "waiting.json"));
  return st;
}

}  // namespace fernwick::update
