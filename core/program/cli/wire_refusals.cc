#include "core/program/cli/wire_refusals.h"

namespace fernwick::client {

void WireRefusals::Refuse(const std::string& id) {
  if (closed_.load()) return;
  if (threads_.Go([this, id] { send_(id); })) return;
  if (!closed_.load()) send_(id);
}

void WireRefusals::Close() {
  closed_ = true;
  threads_.Close();
}

}  // namespace fernwick::client
