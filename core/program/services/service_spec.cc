#include "core/program/services/service_spec.h"

#include <chrono>
#include <optional>

#include "core/apps/declaration/parse.h"
#include "core/apps/declaration/service_script.h"
#include "core/apps/declaration/spec_json.h"
#include "core/apps/headless/texts.h"
#include "core/apps/host/host.h"
#include "core/apps/store/store.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::svchost {

namespace {

using svcrun::ServiceError;

// The provides block the record keeps, when it reads as one.
std::optional<pageapps::ServiceSpec> Recorded(const pageapps::Record& r) {
  if (!r.provides) return std::nullopt;
  pageapps::ServiceSpec s;
  if (!pageapps::FromJson(*r.provides, &s, json::DecodeOptions{})) return std::nullopt;
  return s;
}

}  // namespace

base::Result<svcrun::Spec> ServiceSpecFor(hoststate::App& a, const pageapps::Record& r) {
  if (!r.IsService() || !r.provides)
    return std::unexpected(ServiceError(svcrun::kNotInstalled, "This app is not a background service."));
  if (r.owner != pageapps::kYours)
    return std::unexpected(
        ServiceError("caller_untrusted", "Only HTML files you made or claimed can run as background services."));
  const bool pending = !r.code.pending.empty();
  if (pending && a.rt->cfg->SharedOn(r.document_path, [](const std::string& p) { return platform::DirIdentity(p); }))
    return std::unexpected(ServiceError(
        svcrun::kCodeChanged, "This service's code changed and needs your confirmation before running again."));
  auto bytes = base::ReadFileLimited(r.document_path, pageapps::kMaxDocumentBytes);
  if (!bytes) return std::unexpected(ServiceError(svcrun::kNotInstalled, "The service's HTML file is missing."));
  auto decl = pageapps::ParseDeclaration(*bytes);
  if (!decl || !decl->window.none || !decl->provides || !base::EqualFold(decl->provides->name, r.service_name))
    return std::unexpected(
        ServiceError(svcrun::kNotInstalled, "The service's HTML file no longer declares this service."));
  const std::string hash = pageapps::ServiceCodeHash(*bytes);
  std::optional<std::string> code = hash.empty() ? std::nullopt : pageapps::ExtractServiceScript(*bytes);
  if (!code)
    return std::unexpected(ServiceError(pending ? svcrun::kCodeChanged : svcrun::kNotInstalled,
                                        "The service's HTML file has no service code."));
  const pageapps::ServiceSpec& declared = *decl->provides;
  svcrun::Spec spec{.id = r.id,
                    .name = r.service_name,
                    .code_hash = hash,
                    .code = std::move(*code),
                    .ops = declared.ops,
                    .powers = decl->Powers(),
                    .keep_running = declared.keep_running};
  if (declared.idle_ms > 0) spec.idle_timeout = std::chrono::milliseconds(declared.idle_ms);
  if (!pending && Recorded(r) != declared) {
    auto st = a.apps->stores().apps->Update(r.id, [&](pageapps::Record& now) { now.provides = pageapps::ToJson(declared); });
    if (!st) a.Logf("Headless services: could not record what {} provides now: {}", r.name, st.error().message());
  }
  return spec;
}

}  // namespace fernwick::svchost
