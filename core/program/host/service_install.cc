#include "core/program/host/service_install.h"

#include <fmt/format.h>

#include "core/apps/host/host.h"
#include "core/pages/site/answers.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/find_app.h"
#include "core/program/installed/install_app.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::host {

namespace {

bool HTMLName(const std::string& path) {
  const std::string lower = base::ToLower(path);
  return base::HasSuffix(lower, ".html") || base::HasSuffix(lower, ".htm");
}

// Go's %q of a plain text: double quotes, with quotes and backslashes
// escaped.
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

std::string ServiceInstallCheck(hoststate::App& a, const std::string& path) {
  if (!base::HasPrefix(path, "/")) return "";
  const std::string canonical = installed::CanonicalPath(path);
  if (!base::IsRegular(canonical) || !HTMLName(canonical)) return "";
  auto facts = installed::ReadInstallFacts(a, canonical);
  if (!facts) return "failed " + facts.error().message();
  if (facts->service) return "";
  return "refused not-service " +
         fmt::format("{} is not a background service. Its <script type=\"text/x-wisp-app\"> declaration needs "
                     "\"window\": \"none\" and a \"provides\" block.",
                     base::filepath::Base(canonical));
}

std::string ServiceInstallStatus(hoststate::App& a, const std::string& path) {
  const std::string canonical = installed::CanonicalPath(path);
  auto outcome = a.apps ? a.apps->Outcome(canonical) : std::nullopt;
  if (!outcome) return "refused not-asked Fernwick is not installing this HTML file. Run fernwick service install again.";
  if (!outcome->done) return "asking";
  if (outcome->error) {
    if (const base::Error* refusal = outcome->error->Find(server::kActionRefusal))
      return "refused not-installed " + refusal->message();
    return "failed " + outcome->error->message();
  }
  auto r = installed::FindPageApp(a, canonical, false);
  if (!r || !r->windowless) return "failed The install finished, but Fernwick does not list the service.";
  return fmt::format("done Installed {} as the background service {}.", r->name, Quoted(r->service_name));
}

}  // namespace fernwick::host
