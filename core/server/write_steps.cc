// Steps every whole-document write of a site shares: the save road, the
// version restore and the data-loss guard's write-back.
#include "core/commitrecord/read.h"
#include "core/commitrecord/fold.h"
#include "core/commitrecord/ids.h"
#include "core/server/server.h"
#include "core/versions/store.h"

namespace fernwick::server {
namespace cr = commitrecord;

base::Status Server::AtomicWrite(const std::string& path, std::string_view bytes,
                                 std::optional<struct stat>* written) const {
  docwrite::WriteEnv env = write_env_.value_or(docwrite::WriteEnv{});
  if (!env.log) env.log = site_.log();
  return docwrite::AtomicWriteFile(path, bytes, env, written);
}

void Server::EndProvisional(std::string_view key, const std::string& path, std::string_view rel) const {
  if (!site_.version_store() || !site_.version_store()->Provisional(key, path)) return;
  if (auto p = site_.version_store()->SetProvisional(key, path, false); !p)
    Logf("Could not clear provisional flag for {}: {}", rel, p.error().message());
}

std::string Server::FoldRecord(const session::File& doc, std::string bytes, std::string_view stored) const {
  if (!cr::Ordered(stored)) return bytes;
  auto folded = cr::OutsideFold(bytes, stored, cr::ProcessIDs());
  if (!folded) {
    Logf("Could not fold the sheet record of {}: {}", doc.Rel(), folded.error().message());
    return bytes;
  }
  return std::move(*folded);
}

}  // namespace fernwick::server
