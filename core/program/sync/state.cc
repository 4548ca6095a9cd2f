#include "core/program/sync/state.h"

#include "core/sync/key/key.h"
#include "lib/base/dirs.h"
#include "lib/base/filepath.h"

namespace fernwick::hostsync {

namespace fp = base::filepath;

State& Of(hoststate::App& a) {
  hoststate::Runtime& rt = *a.rt;
  std::call_once(rt.sync_once, [&] {
    auto s = std::make_shared<State>();
    const std::string secrets = fp::Join(rt.config_dir, "secrets");
    if (base::Getenv("FERNWICK_SECRET_STORE") == "file") {
      s->store = secret::OpenFileStore(secrets);
    } else if (auto opened = secret::Open(synckey::Profile(rt.config_dir, synckey::StandardConfigDir()), "")) {
      s->store = std::move(*opened);
      s->older = secret::OpenFileStore(secrets);
    } else {
      a.Logf("The sync key store could not be opened: {}", opened.error().message());
    }
    rt.sync = std::move(s);
  });
  return *rt.sync;
}

base::Result<config::Sync*> RecordLocked(hoststate::App& a) {
  State& s = *a.rt->sync;
  if (!s.record) {
    s.record = TRY(config::LoadSync(a.rt->config_dir));
    s.held.store(s.record->Account.has_value());
  }
  return &*s.record;
}

synchistory::Store& History(hoststate::App& a) {
  State& s = Of(a);
  std::call_once(s.history_once,
                 [&] { s.history = std::make_unique<synchistory::Store>(fp::Join(a.rt->config_dir, "sync-history")); });
  return *s.history;
}

}  // namespace fernwick::hostsync
