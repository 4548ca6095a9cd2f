// What the app's benchmarks share: a host client that only hands snapshots
// to the app model's listener, and the core's snapshot bytes decoded.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/hostclient/host_client.h"
#include "app/model/host_snapshot.h"
#include "lib/json/reader.h"

namespace fernwick::bench {

class PushHost : public app::hostclient::HostClient {
 public:
  void load(std::function<void(app::hostclient::LoadResult)>) override {}
  void perform(const app::hostwire::HostAction&, std::function<void(app::hostwire::HostOutcome)>) override {}
  void check(const app::hostwire::HostAction&, std::function<void(app::hostwire::CheckResult)>) override {}
  std::shared_ptr<app::hostwire::HostSubscription> subscribe(app::hostclient::SnapshotListener l) override {
    listener = std::move(l);
    return std::make_shared<app::hostwire::HostSubscription>();
  }
  app::hostclient::SnapshotListener listener;
};

// The bytes as a HostSnapshot; a line naming the benchmark and the end of
// the process when they do not decode.
inline app::model::HostSnapshot DecodeSnapshot(const std::string& bytes, const char* bench) {
  auto v = json::Read(bytes);
  auto s = v ? app::model::HostSnapshot::FromJSON(*v, app::coding::Path())
             : base::Result<app::model::HostSnapshot>(std::unexpected(v.error()));
  if (!s) {
    std::fprintf(stderr, "%s: the snapshot does not decode: %s\n", bench, s.error().message().c_str());
    std::exit(1);
  }
  return std::move(*s);
}

}  // namespace fernwick::bench
