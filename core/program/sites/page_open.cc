#include "core/program/sites/page_open.h"

#include "core/system/opener/browser.h"
#include "core/program/app_state/app.h"
#include "core/trust/open_check/pageopen.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::OpenLimit;

namespace fp = base::filepath;
namespace {

base::Status OpenNow(App& a, const std::string& action, const std::string& path) {
  std::vector<std::string> own = {a.rt->config_dir, a.rt->mirror_dir};
  std::string real = TRY(pageopen::Real(a.rt->home, path, action, own));
  if (a.rt->open_path) return a.rt->open_path(action, real);
  if (action == "folder") return browser::OpenFolder(real);
  if (action == "reveal") return a.rt->reveal ? a.rt->reveal(real) : browser::Reveal(real);
  return browser::OpenDocument(real);
}

}  // namespace

std::string OpenForPage(App& a, const std::string& doc, const std::string& action, const std::string& asked) {
  if (action != "document" && action != "folder" && action != "reveal") return "Unknown action.";
  auto path = pageopen::Lexical(a.rt->home, fp::Dir(doc), asked);
  if (!path) return path.error().message();
  if (action == "document" && !pageopen::IsDocument(*path)) return std::string(pageopen::kNotDocument);
  const auto now = OpenLimit::Clock::now();
  std::string key = doc + '\0' + action + '\0' + *path;
  if (a.page_opens.Repeated(key, now)) return "";
  if (auto refused = a.page_opens.Take(doc, now)) return *refused;
  // Only an accepted open makes a repeat answerable without doing it again.
  a.page_opens.Accepted(key, now);
  std::string name = "page open of " + *path;
  bool started = a.tasks.Go(name, [&a, action, p = *path](const base::Context&) {
    if (auto st = OpenNow(a, action, p); !st) {
      a.Logf("A page's {} of {} did nothing: {}", action, base::Quote(p), base::Quote(st.error().message()));
    }
  });
  if (!started) a.Logf("A page's {} of {} did nothing: {}", action, base::Quote(*path), base::Quote("shutting down"));
  return "";
}

}  // namespace fernwick::flows
