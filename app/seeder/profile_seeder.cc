#include "app/seeder/profile_seeder.h"

#include <set>
#include <vector>

#include "app/hostwire/host_action.h"
#include "app/sample/sample_data.h"
#include "lib/base/file_util.h"
#include "lib/html/render.h"

namespace fernwick::app::seeder {

Refusal Refusal::sampleOnly(model::Persona p, int64_t milestone) {
  return {.kind = Case::sampleOnly, .persona = p, .milestone = milestone};
}
Refusal Refusal::noFolder(model::Persona p) { return {.kind = Case::noFolder, .persona = p}; }
Refusal Refusal::outsideHome(std::string path) { return {.kind = Case::outsideHome, .path = std::move(path)}; }
Refusal Refusal::refusedAction(std::string action, std::string code, std::string text) {
  return {.kind = Case::refused, .action = std::move(action), .code = std::move(code), .text = std::move(text)};
}

std::string Refusal::description() const {
  switch (kind) {
    case Case::sampleOnly:
      return std::string(model::RawValue(persona)) + " is sample only until milestone " + std::to_string(milestone);
    case Case::noFolder: return std::string(model::RawValue(persona)) + " has no folder to seed";
    case Case::outsideHome: return "the sample folder " + path + " is not under ~";
    case Case::refused: return action + " was refused: " + code + " " + text;
  }
  return {};
}

std::string Describe(const Failure& failure) {
  if (const auto* r = std::get_if<Refusal>(&failure)) return r->description();
  return std::get<base::Error>(failure).message();
}

namespace ProfileSeeder {
namespace {

using hostwire::HostAction;
using hostwire::HostOutcome;
using Next = std::function<void(std::optional<Failure>)>;
using Step = std::function<void(Next)>;

// Runs steps one after another on the loop, each posted once the one before
// reported success; the first failure, or the end, goes to done.
class Chain : public std::enable_shared_from_this<Chain> {
 public:
  Chain(loop::Loop& loop, std::vector<Step> steps, std::function<void(std::optional<Failure>)> done)
      : loop_(loop), steps_(std::move(steps)), done_(std::move(done)) {}

  void go() {
    loop_.Post([self = shared_from_this()] { self->runNext(); });
  }

 private:
  void runNext() {
    if (next_ == steps_.size()) return done_(std::nullopt);
    Step step = std::move(steps_[next_++]);
    step([self = shared_from_this()](std::optional<Failure> failure) {
      if (failure) return self->done_(std::move(failure));
      self->go();
    });
  }

  loop::Loop& loop_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::function<void(std::optional<Failure>)> done_;
};

bool IsPlainComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Writes a page for each name into folder, creating it with its parents;
// the first failure ends it.
std::optional<Failure> WritePages(const std::string& folder, const std::vector<std::string>& names) {
  if (auto made = base::MkdirAll(folder, 0755); !made) return made.error();
  for (const std::string& name : names) {
    if (auto written = base::WriteFile(folder + "/" + name, page(name), 0644); !written) return written.error();
  }
  return std::nullopt;
}

// Performs action; a refusal fails as refused by its wire type.
Step Perform(std::shared_ptr<hostclient::HostClient> host, HostAction action,
             std::function<std::optional<Failure>()> after = {}) {
  return [host = std::move(host), action = std::move(action), after = std::move(after)](Next next) {
    host->perform(action, [action, after, next = std::move(next)](HostOutcome outcome) {
      if (const auto* r = std::get_if<HostOutcome::refused>(&outcome.value)) {
        const auto request = hostwire::wire(action);
        return next(Refusal::refusedAction(request ? request->type : "", r->refusal.code, r->refusal.text));
      }
      next(after ? after() : std::nullopt);
    });
  };
}

std::vector<Step> FiveDocuments(const std::string& home, const std::shared_ptr<hostclient::HostClient>& host) {
  std::vector<Step> steps;
  for (const model::RecentDocument& d : sample::SampleData::fiveDocuments().documents) {
    auto file = std::make_shared<std::string>();
    steps.push_back([d, home, file](Next next) {
      auto folder = mapIntoHome(d.place, home);
      if (!folder) return next(folder.error());
      if (!IsPlainComponent(d.name)) return next(Refusal::outsideHome(d.place + "/" + d.name));
      *file = *folder + "/" + d.name;
      next(WritePages(*folder, {d.name}));
    });
    steps.push_back([host, file, missing = d.fileMissing](Next next) {
      std::function<std::optional<Failure>()> after;
      if (missing)
        after = [file]() -> std::optional<Failure> {
          if (auto removed = base::Remove(*file); !removed) return removed.error();
          return std::nullopt;
        };
      Perform(host, HostAction{HostAction::openFile{*file}}, std::move(after))(std::move(next));
    });
  }
  return steps;
}

std::optional<model::Folder> FolderFor(model::Persona persona, const std::vector<model::Folder>& folders) {
  for (const model::Folder& f : folders) {
    if (persona == model::Persona::servedFolder ? f.served : (!f.parentID && !f.served)) return f;
  }
  return std::nullopt;
}

std::string LastComponent(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::expected<std::vector<Step>, Refusal> OneFolder(model::Persona persona, const std::string& home,
                                                    const std::shared_ptr<hostclient::HostClient>& host) {
  const std::optional<model::Folder> folder = FolderFor(persona, sample::SampleData::snapshot(persona).folders);
  if (!folder) return std::unexpected(Refusal::noFolder(persona));
  auto mapped = mapIntoHome(folder->path, home);
  if (!mapped) return std::unexpected(mapped.error());
  const std::vector<std::string> names = documentsIn(*folder, sample::SampleData::snapshot(persona).documents);
  for (const std::string& n : names)
    if (!IsPlainComponent(n)) return std::unexpected(Refusal::outsideHome(folder->path + "/" + n));
  std::vector<Step> steps;
  steps.push_back([place = *mapped, names](Next next) { next(WritePages(place, names)); });
  steps.push_back(Perform(host, HostAction{HostAction::trustFolder{folder->name, *mapped, {}}}));
  if (persona == model::Persona::servedFolder)
    steps.push_back(Perform(host, HostAction{HostAction::serveFolder{*mapped, servedName(*folder), false}}));
  return steps;
}

}  // namespace

std::vector<std::string> documentsIn(const model::Folder& folder, const std::vector<model::RecentDocument>& docs) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const model::RecentDocument& d : docs) {
    if (d.place != folder.path && LastComponent(d.place) != folder.name) continue;
    if (seen.insert(d.name).second) names.push_back(d.name);
  }
  return names;
}

std::string servedName(const model::Folder& folder) {
  std::string_view address = folder.address;
  while (!address.empty()) {
    const size_t dot = address.find('.');
    const std::string_view piece = address.substr(0, dot);
    if (!piece.empty()) return std::string(piece);
    if (dot == std::string_view::npos) break;
    address.remove_prefix(dot + 1);
  }
  return folder.name;
}

std::string page(std::string_view name) {
  const std::string escaped = html::EscapeText(name);
  return "<!doctype html><title>" + escaped + "</title><p>" + escaped;
}

std::expected<std::string, Refusal> mapIntoHome(std::string_view samplePath, std::string_view home) {
  if (!samplePath.starts_with("~/")) return std::unexpected(Refusal::outsideHome(std::string(samplePath)));
  std::string_view rest = samplePath.substr(2);
  std::string out(home);
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!IsPlainComponent(part)) return std::unexpected(Refusal::outsideHome(std::string(samplePath)));
    if (out != "/") out += '/';
    out.append(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

void seed(loop::Loop& loop, model::Persona persona, std::string home, std::shared_ptr<hostclient::HostClient> host,
          std::function<void(std::optional<Failure>)> done) {
  using P = model::Persona;
  std::vector<Step> steps;
  switch (persona) {
    case P::newPerson: break;
    case P::fiveDocuments: steps = FiveDocuments(home, host); break;
    case P::trustedFolder:
    case P::servedFolder: {
      auto folder = OneFolder(persona, home, host);
      if (!folder) {
        Failure failure = folder.error();
        return loop.Post([done = std::move(done), failure] { done(failure); });
      }
      steps = std::move(*folder);
      break;
    }
    case P::syncedWithTeams:
    case P::localUser: {
      Failure failure = Refusal::sampleOnly(persona, model::milestone(persona).value_or(0));
      return loop.Post([done = std::move(done), failure] { done(failure); });
    }
  }
  std::make_shared<Chain>(loop, std::move(steps), std::move(done))->go();
}

}  // namespace ProfileSeeder

}  // namespace fernwick::app::seeder
