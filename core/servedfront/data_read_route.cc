// The read side of a served page's data interface: GET or HEAD of
// "/_/api/<page>" (the page's data by its own api rules tag, kept in the
// data sidecar until the page changes) and of a page address with a `data`
// query (the data the query's rules extract, never kept). Every answer
// carries the document's entity tag in ETag.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/dataapi/read_document.h"
#include "core/dataapi/relaxed_rules.h"
#include "core/served/page_split.h"
#include "core/served/page_state_store.h"
#include "core/served/paths.h"
#include "core/served/sidecars.h"
#include "core/serveddocs/program_access.h"
#include "core/servedfront/data_answers.h"
#include "core/servedfront/data_query.h"
#include "core/servedfront/front.h"
#include "core/specwire/etag.h"
#include "lib/base/file_util.h"

namespace fernwick::servedfront {
namespace {

// A file open for reading, closed on every way out.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                      int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// The whole of an open file of size bytes (it may have grown or shrunk).
base::Result<std::string> ReadOpen(int fd, const std::string& path, int64_t size) {
  std::string out;
  out.resize(static_cast<size_t>(std::max<int64_t>(size, 0)) + 1);
  size_t got = 0;
  while (true) {
    if (got == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::FailErrno(fmt::format("servedfront: read {}", path), errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace

std::optional<APIResult> DataTargetRefusal(const base::Error& err) {
  const int status = served::PathErrorStatus(err);
  if (status == 0) return std::nullopt;
  return APIError(status, {{"error", json::Value(err.message())}});
}

base::Result<APIResult> RootServer::ServeSiteAPI(const std::string& name, const std::string& target) const {
  OpenFile f;
  struct stat st {};
  f.fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) {
    served::DeleteAPISidecar(base_dir_, name);
    return APIError(404, SiteContentNotFound());
  }
  const double mtime_ms =
      static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
  // A page without a block-editor region is its own logical document; its
  // tag is known again while its file stays as it was (page loads learn it
  // too), and then a fresh sidecar answers without the page being read.
  const FileIdentity id = IdentityOf(st);
  std::optional<std::string> known = page_cache_->DocumentTag(target, id);
  if (known) {
    if (std::optional<std::string> kept = served::ReadFreshSidecar(base_dir_, name, mtime_ms, *known))
      return APIData(std::move(*kept), std::move(*known));
  }
  std::string logical = TRY(ReadOpen(f.fd, target, st.st_size));
  std::string tag;
  if (served::MayHoldRegion(logical)) {
    logical = TRY(served::LogicalDocument(base_dir_, name, logical));
    tag = specwire::Etag(logical);
  } else if (known) {
    tag = std::move(*known);
  } else {
    tag = specwire::Etag(logical);
    page_cache_->PutDocumentTag(target, id, tag);
  }
  // (A known tag's sidecar was looked at above.)
  if (!known) {
    if (std::optional<std::string> kept = served::ReadFreshSidecar(base_dir_, name, mtime_ms, tag))
      return APIData(std::move(*kept), tag);
  }
  auto read = dataapi::ReadDocument(logical);
  if (!read) {
    std::optional<OrderedObject> mapped = MapAPITagError(read.error());
    if (!mapped) return base::Fail(read.error());
    served::DeleteAPISidecar(base_dir_, name);
    return APIError(400, std::move(*mapped));
  }
  if (!read->Found) {
    served::DeleteAPISidecar(base_dir_, name);
    return APIError(400, NoAPIRulesTag());
  }
  std::string encoded = TRY(dataapi::Marshal(read->Data));
  served::WriteAPISidecarData(base_dir_, name, encoded, tag);
  APIResult a = APIData(std::move(encoded), tag);
  a.headers.insert(a.headers.begin(), {"X-Served-By", "app-generated"});
  return a;
}

APIResult RootServer::ExtractSiteData(const std::string& name, const std::string& rules,
                                      const std::string& target) const {
  auto bytes = base::ReadFile(target);
  if (!bytes) return APIError(404, SiteContentNotFound());
  auto logical = served::LogicalDocument(base_dir_, name, *bytes);
  if (!logical) return APIError(404, SiteContentNotFound());
  auto failed = [](const base::Error& err) {
    if (std::optional<OrderedObject> mapped = MapQueryError(err)) return APIError(400, std::move(*mapped));
    return APIError(500, ExtractionFailed());
  };
  auto parsed = dataapi::ParseRelaxed(rules);
  if (!parsed) return failed(parsed.error());
  auto value = APIExtractWithRules(*logical, *parsed);
  if (!value) return failed(value.error());
  auto encoded = dataapi::Marshal(*value);
  if (!encoded) return APIError(500, ExtractionFailed());
  return APIData(std::move(*encoded), specwire::Etag(*logical));
}

base::Status RootServer::ServeAPIGet(http::ResponseWriter& w, http::Request& r, const std::string& name) {
  const DataQuery q = ReadDataQuery(r.url.raw_query);
  if (q.error) return SendAPIResult(w, r, APIError(400, *q.error));
  auto target = serveddocs::ResolveWriteTarget(*registry_, name);
  if (!target) {
    if (auto refusal = DataTargetRefusal(target.error())) return SendAPIResult(w, r, *refusal);
    return SendAPIResult(w, r, APIError(500, DataInternalError()));
  }
  if (q.found) return SendAPIResult(w, r, ExtractSiteData(name, q.rules, *target));
  auto answer = ServeSiteAPI(name, *target);
  if (!answer) return SendAPIResult(w, r, APIError(500, DataInternalError()));
  return SendAPIResult(w, r, *answer);
}

base::Status RootServer::ServePlainDataGet(http::ResponseWriter& w, http::Request& r, const std::string& name) {
  auto decoded = served::DecodeOnce(name);
  if (!decoded) {
    if (auto refusal = DataTargetRefusal(decoded.error())) return SendAPIResult(w, r, *refusal);
    return base::Fail(decoded.error());
  }
  return ServeAPIGet(w, r, *decoded);
}

}  // namespace fernwick::servedfront
