// Whether a page may call a service: the standing answer kept for its file
// or folder, bound to the page's owner mark, or else the person's answer to
// the "serviceCaller" question, asked once at a time per page and service
// and kept quiet for a minute after a denial.
#include <algorithm>

#include <fmt/format.h>

#include "core/apps/bridge/errors.h"
#include "core/program/services/page_calls.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"

namespace fernwick::svchost {
namespace fp = base::filepath;

CallerOrigins PageServices::OriginsForPage(const pagecall::Ref& ref, const std::string& page) {
  CallerOrigins o;
  o.origins.push_back(std::string(svcgrants::kFileOrigin) + page);
  o.labels.push_back(fp::Base(page));
  if (!deps_.folder_origin) return o;
  FolderOrigin folder = deps_.folder_origin(ref, page);
  if (folder.folder.empty()) return o;
  o.origins.push_back(std::string(svcgrants::kFolderOrigin) + folder.folder);
  o.labels.push_back(fp::Base(folder.folder));
  o.recursive = folder.recursive;
  return o;
}

PageServices::Standing PageServices::StandingAnswer(const std::string& service_id, const std::string& page,
                                                    const std::string& mark) {
  svcgrants::Store* grants = Grants();
  if (!grants) return {};
  auto row = grants->MatchForPath(service_id, page);
  if (!row) return {};
  if (row->answer == svcgrants::kNever)
    return {.refusal = PageRefusal{std::string(appbridge::kNever), std::string(kNeverCallerText)}};
  if (row->mark.empty() || row->mark == mark) return {.allowed = true};
  // The page is not the one the answer was given for any more.
  if (auto gone = grants->Delete(row->id); gone && deps_.changed) deps_.changed();
  return {};
}

std::shared_ptr<base::Chan<int>> PageServices::AskSem(const std::string& key) {
  std::lock_guard lk(mu_);
  auto& sem = asking_[key];
  if (!sem) sem = std::make_shared<base::Chan<int>>(1);
  return sem;
}

std::optional<PageRefusal> PageServices::AuthorizeCaller(const base::Context& ctx, const pagecall::Ref& ref,
                                                         const std::string& page, const CallerOrigins& origins,
                                                         const PageTarget& target, const std::string& mark) {
  const std::string& service_id = target.service_id;
  if (Standing s = StandingAnswer(service_id, page, mark); s.refusal || s.allowed) return s.refusal;
  if (deps_.shared_trusted_address && deps_.shared_trusted_address(ref, page)) return std::nullopt;
  const std::string key = service_id + '\0' + origins.origins.front();
  std::shared_ptr<base::Chan<int>> sem = AskSem(key);
  if (!sem->Send(1, ctx)) return PageRefusal{std::string(appbridge::kCallerDenied), ""};
  struct Release {
    base::Chan<int>& c;
    ~Release() { c.TryRecv(); }
  } release{*sem};
  if (Standing s = StandingAnswer(service_id, page, mark); s.refusal || s.allowed) return s.refusal;
  {
    std::lock_guard lk(mu_);
    auto q = quiet_.find(key);
    if (q != quiet_.end() && q->second > Now()) return PageRefusal{std::string(appbridge::kCallerDenied), ""};
  }

  const svcrun::Spec& spec = target.spec;
  confirm::Ask ask;
  ask.kind = "serviceCaller";
  ask.raise = true;
  ask.document = page;
  ask.detail = target.app_name;
  // Questions of one page about two services are two questions.
  ask.scope = std::string(pageapps::kServicePowerPrefix) + spec.name;
  ask.service_name = spec.name;
  ask.service_summary = target.summary;
  for (const auto& [name, op] : spec.ops) ask.service_ops.push_back(op.label);
  ask.may_ask_for = spec.powers;
  ask.answers = {"deny", "never", "allow-file"};
  if (origins.HasFolder()) {
    ask.answers.push_back("allow-folder");
    ask.folder = origins.labels[1];
    ask.path = origins.origins[1].substr(svcgrants::kFolderOrigin.size());
  }
  if (std::find(spec.powers.begin(), spec.powers.end(), "full-access") != spec.powers.end()) {
    ask.prefer_file = true;
    ask.service_warning = deps_.full_access_warning;
  }
  confirm::Reply reply{"deny"};
  if (deps_.ask) {
    if (auto got = deps_.ask(ctx, ask)) reply = std::move(*got);
  }
  if (deps_.close_question && !reply.id.empty()) deps_.close_question(reply.id);

  const bool allow = reply.choice == "allow-file" || reply.choice == "allow-folder";
  if (!allow && reply.choice != "never") {
    std::lock_guard lk(mu_);
    quiet_[key] = Now() + kCallerQuiet;
    return PageRefusal{std::string(appbridge::kCallerDenied), ""};
  }
  if (allow && deps_.installed && !deps_.installed(service_id))
    return PageRefusal{std::string(appbridge::kServiceNotInstalled), ""};
  const bool folder = allow && reply.choice == "allow-folder" && origins.HasFolder();
  svcgrants::Row row{.service_id = service_id,
                     .service_name = spec.name,
                     .caller_origin = origins.origins[folder ? 1 : 0],
                     .caller_label = origins.labels[folder ? 1 : 0],
                     .answer = std::string(allow ? svcgrants::kAllow : svcgrants::kNever),
                     .mark = mark,
                     .recursive = folder && origins.recursive,
                     .at = base::FormatRFC3339(
                         std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()))};
  svcgrants::Store* grants = Grants();
  base::Status put = grants ? grants->Put(row) : std::unexpected(base::Error(std::string(svcgrants::kNoSettingsFolderText)));
  if (!put) {
    if (deps_.log)
      deps_.log(fmt::format("Service calls: could not keep the answer for {}: {}", row.caller_label,
                            put.error().message()));
    return PageRefusal{std::string(appbridge::kIOError), ""};
  }
  if (deps_.log_app) {
    pageapps::Activity answered =
        pageapps::Activity::Of(allow ? "grant" : "never", std::string(pageapps::kServicePowerPrefix) + spec.name);
    answered.end = row.caller_origin;
    deps_.log_app(service_id, std::move(answered));
  }
  if (deps_.changed) deps_.changed();
  if (!allow) return PageRefusal{std::string(appbridge::kNever), std::string(kNeverCallerText)};
  return std::nullopt;
}

}  // namespace fernwick::svchost
