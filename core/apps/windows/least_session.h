// The session of a window while no powers are served: each "page" frame's
// served token is claimed (so it cannot be used twice), and each "call" is
// answered with the code "unavailable".
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/apps/channel/server.h"
#include "core/apps/powers/served.h"
#include "core/apps/store/record.h"

namespace fernwick::pageapps {

class LeastSession : public Session {
 public:
  // served may be null (no tokens minted in this core).
  LeastSession(Record record, SendFn send, Served* served)
      : record_(std::move(record)), send_(std::move(send)), served_(served) {}
  void Frame(const pageapps::Frame& f) override;
  void Close() override;
  // What the last page load was served with, when its token was good.
  std::optional<Loaded> loaded() const;

 private:
  Record record_;
  SendFn send_;
  Served* served_;
  mutable std::mutex mu_;
  std::optional<Loaded> loaded_;
  bool closed_ = false;
};

}  // namespace fernwick::pageapps
