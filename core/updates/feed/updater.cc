#include "core/updates/feed/updater.h"

#include "core/updates/feed/download.h"
#include "core/updates/feed/version.h"
#include "core/updates/state/records.h"
#include "core/updates/swap/stage.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"

namespace fernwick::update {
namespace fp = base::filepath;
namespace {

using namespace std::chrono_literals;
constexpr auto kFeedTimeout = 30s;

}  // namespace

void Updater::Log(std::string_view line) const {
  if (logf) logf(line);
}

base::Result<Release> Updater::FetchFeed() const {
  http::ClientRequest req;
  req.url = feed_url;
  req.timeout = kFeedTimeout;
  auto resp = TRY(client->Do(req));
  if (resp->status != 200) return base::Fail(fmt::format("update feed: HTTP {}", resp->status));
  std::string body;
  std::string buf(1 << 16, '\0');
  while (body.size() <= kMaxFeedBytes) {
    size_t want = std::min(buf.size(), kMaxFeedBytes + 1 - body.size());
    size_t n = TRY(resp->body().Read(buf.data(), want));
    if (n == 0) break;
    body.append(buf.data(), n);
  }
  if (body.size() > kMaxFeedBytes) return base::Fail("update feed is larger than 1 MiB");
  return VerifyFeed(body, keys);
}

base::Result<std::string> Updater::ReadSeen() const {
  json::Value v;
  bool found = TRY(ReadJSON(fp::Join(dir, "seen.json"), &v));
  if (!found) return std::string();
  std::string highest = TextOf(v, "highest");
  if (!IsStrictVersion(highest)) return base::Fail(fmt::format("highest version {} is not X.Y.Z", base::Quote(highest)));
  return highest;
}

base::Result<std::optional<Ready>> Updater::CheckOnce() const {
  TRY(base::MkdirAll(dir, 0700));
  Release r = TRY(FetchFeed());
  std::string highest;
  if (auto seen = ReadSeen(); seen) {
    highest = *seen;
  } else {
    Log(fmt::format("Ignoring an unreadable {}: {}", "seen.json", seen.error().message()));
  }
  if (!highest.empty() && CompareVersions(r.version, highest) < 0) {
    return base::Fail(fmt::format("the feed offers {}, older than {} already seen", r.version, highest));
  }
  if (highest.empty() || CompareVersions(r.version, highest) > 0) {
    json::Value v = json::Value::MakeObject();
    v.Set("schema", 1);
    v.Set("highest", r.version);
    if (auto w = WriteJSONAtomic(fp::Join(dir, "seen.json"), v); !w) {
      Log("Could not record the highest version seen: " + w.error().message());
    }
  }
  if (!r.Newer(current)) return std::optional<Ready>();
  if (auto reason = FailedBefore(dir, r.version)) {
    Log(fmt::format("Skipping update {}: it failed before ({})", r.version, *reason));
    return std::optional<Ready>();
  }
  auto art = r.ArtifactFor(os, arch);
  if (!art) return base::Fail(fmt::format("release {} has no artifact for {}-{}", r.version, os, arch));
  if (found) found(r.version);
  std::string folder = fp::Join(dir, r.version);
  auto downloaded = Download(*client, art->url, art->sha256, art->size, folder);
  std::optional<base::Result<std::string>> staged;
  if (downloaded) staged = Stage(*downloaded, install_path);
  (void)base::RemoveAll(folder);
  if (!downloaded) return std::unexpected(downloaded.error());
  if (!*staged) return std::unexpected(staged->error());
  Log(fmt::format("Update {} is downloaded and staged at {}", r.version, **staged));
  if (auto w = RecordWaiting(dir, r.version, **staged); !w) {
    Log(fmt::format("Could not record update {} for the next start: {}", r.version, w.error().message()));
  }
  return std::optional<Ready>(Ready{r.version, **staged});
}

void Updater::Run(const base::Context& stop, const std::function<void(const Ready&)>& ready) const {
  auto every = interval.count() > 0 ? interval : std::chrono::milliseconds(6h);
  auto wait = first_check.count() > 0 ? first_check : std::chrono::milliseconds(60s);
  for (;;) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    bool asked = false;
    if (check_now) {
      asked = check_now->Recv(stop, deadline).has_value();
    } else {
      (void)stop.WaitFor(wait);
    }
    if (stop.Done()) return;
    wait = every;
    if (!asked && automatic && !automatic()) continue;
    if (checking) checking(true);
    auto got = CheckOnce();
    if (checking) checking(false);
    CheckResult res;
    if (!got) {
      Log(fmt::format("Update check failed, retrying in {}: {}", SpanText(every), got.error().message()));
      res.err = got.error();
    } else if (*got) {
      res.found = (*got)->version;
      if (ready) ready(**got);
    }
    if (checked) checked(res);
    if (!res.found.empty()) return;
  }
}

}  // namespace fernwick::update
