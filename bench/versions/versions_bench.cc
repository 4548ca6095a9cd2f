// Version store benchmark: 200 saves of a generated 2 MiB page, with small
// edits in one place (localized) or spread over the page (scattered) between
// them. Measures bytes on disk and time per publish, reads every version
// back, and compares in the same run with
//   - writing the page once with fsync and rename (the floor of any save),
//   - a gzip copy per save (zlib, default level),
//   - a git repository committing each save, then `git gc --aggressive`.
// Prints the figures and the ratios against their goals.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fv = fernwick::versions;

constexpr int kDefaultSaves = 200;
constexpr size_t kPageBytes = 2 << 20;

const char* const kWords[] = {"budget", "forecast", "quarter", "revenue", "north", "south", "review", "meeting",
                              "notes", "draft", "final", "customer", "supplier", "invoice", "total", "margin",
                              "plan", "team", "project", "status", "open", "closed", "risk", "owner"};

std::string Sentence(std::mt19937& rng, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += kWords[rng() % std::size(kWords)];
    if (rng() % 5 == 0) s += std::to_string(rng() % 10000);
  }
  return s;
}

// A page of table rows and paragraphs, about kPageBytes long.
std::string MakePage(std::mt19937& rng) {
  std::string page = "<!doctype html><html><head><title>Ledger</title></head><body>\n<h1>Ledger</h1>\n<table>\n";
  int row = 0;
  while (page.size() < kPageBytes - 200) {
    if (row % 50 == 0) page += "</table>\n<h2>" + Sentence(rng, 3) + "</h2>\n<p>" + Sentence(rng, 40) + "</p>\n<table>\n";
    page += fmt::format("<tr id=\"r{}\"><td>{}</td><td>{}</td><td>{}.{:02d}</td></tr>\n", row, Sentence(rng, 4),
                        Sentence(rng, 2), rng() % 100000, rng() % 100);
    ++row;
  }
  page += "</table>\n</body></html>\n";
  return page;
}

// Scattered: a few small edits in different places of the page: change a
// cell, insert a cell, delete a short run.
void EditScattered(std::string& page, std::mt19937& rng) {
  for (int k = 0; k < 3; ++k) {
    const size_t at = page.find("<td>", rng() % (page.size() - 100));
    if (at == std::string::npos) continue;
    switch (rng() % 3) {
      case 0:
        page.replace(at + 4, 6, Sentence(rng, 1).substr(0, 6));
        break;
      case 1:
        page.insert(at, fmt::format("<td>{}</td>", Sentence(rng, 3)));
        break;
      default:
        page.erase(at, 20);
        break;
    }
  }
}

// Localized: the same few edits, all within one table near the middle of
// the page (a person working on one part of a document).
void EditLocalized(std::string& page, std::mt19937& rng) {
  const size_t region = page.size() / 2;
  for (int k = 0; k < 3; ++k) {
    const size_t at = page.find("<td>", region + rng() % 4096);
    if (at == std::string::npos) continue;
    switch (rng() % 3) {
      case 0:
        page.replace(at + 4, 6, Sentence(rng, 1).substr(0, 6));
        break;
      case 1:
        page.insert(at, fmt::format("<td>{}</td>", Sentence(rng, 3)));
        break;
      default:
        page.erase(at, 20);
        break;
    }
  }
}

void Fail(const std::string& what) {
  fmt::print(stderr, "bench_versions: {}\n", what);
  std::exit(1);
}

void WriteAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n <= 0) Fail("write failed");
    off += static_cast<size_t>(n);
  }
}

// The floor of a save: temporary file, fsync, rename, fsync of the folder.
void WriteOnce(const std::string& dir, const std::string& name, const std::string& data) {
  const std::string tmp = dir + "/." + name + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("open " + tmp);
  WriteAll(fd, data);
  fsync(fd);
  close(fd);
  if (rename(tmp.c_str(), (dir + "/" + name).c_str()) != 0) Fail("rename");
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fsync(dfd);
  close(dfd);
}

std::string Gzip(const std::string& data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) Fail("zlib");
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) Fail("zlib deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

int64_t SizeOfFiles(const std::string& dir, bool (*want)(const std::string&)) {
  int64_t total = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    struct stat st;
    if (n == "." || n == ".." || lstat((dir + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (want(n)) total += st.st_size;
  }
  closedir(d);
  return total;
}

void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) Fail("command failed: " + cmd);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Outcome {
  bool ok = true;
};

// One workload: kSaves saves through the store, a gzip copy per save and git
// commits, then every version read back and compared.
bool RunWorkload(const std::string& label, void (*edit)(std::string&, std::mt19937&), int saves, bool with_git) {
  char tmpl[] = "/tmp/fw-bench-versions-XXXXXX";
  if (!mkdtemp(tmpl)) Fail("mkdtemp");
  const std::string root = tmpl;
  const std::string plain_dir = root + "/plain", gzip_dir = root + "/gzip", git_dir = root + "/git";
  for (const std::string& d : {plain_dir, gzip_dir, git_dir}) mkdir(d.c_str(), 0700);
  if (with_git) {
    Run("git -C " + git_dir + " init -q && git -C " + git_dir + " config user.email bench@example.invalid && git -C " +
        git_dir + " config user.name bench && git -C " + git_dir + " config gc.auto 0");
  }

  fv::Store store(root + "/config/versions");
  const std::string doc = root + "/ledger.html";
  const std::string key = fv::Key(doc, "");

  std::mt19937 rng(20240601);
  std::string page = MakePage(rng);
  std::vector<std::string> pages;
  Clock::duration t_store{}, t_once{};
  int64_t gzip_bytes = 0, page_bytes = 0;
  for (int i = 0; i < saves; ++i) {
    if (i) edit(page, rng);
    page_bytes += static_cast<int64_t>(page.size());
    pages.push_back(page);

    auto t0 = Clock::now();
    auto r = store.Backup(key, doc, page);
    t_store += Clock::now() - t0;
    if (!r || !r->stored) Fail("backup failed");

    t0 = Clock::now();
    WriteOnce(plain_dir, "ledger.html", page);
    t_once += Clock::now() - t0;

    const std::string gz = Gzip(page);
    WriteOnce(gzip_dir, fmt::format("save-{:03d}.html.gz", i), gz);
    gzip_bytes += static_cast<int64_t>(gz.size());

    if (!with_git) continue;
    WriteOnce(git_dir, "ledger.html", page);
    Run(fmt::format("git -C {} add ledger.html && git -C {} commit -q -m 'save {}'", git_dir, git_dir, i));
  }
  if (with_git) Run("git -C " + git_dir + " gc -q --aggressive");
  const int64_t git_pack = SizeOfFiles(git_dir + "/.git/objects/pack", [](const std::string& n) {
    return n.ends_with(".pack");
  });

  // Every version reads back as it was saved, from a fresh store.
  fv::Store reader(root + "/config/versions");
  auto list = reader.List(key, doc);
  if (!list || list->size() != pages.size()) Fail(label + ": the history does not list every save");
  int mismatches = 0;
  for (size_t i = 0; i < list->size(); ++i) {
    auto bytes = reader.Read(key, doc, (*list)[list->size() - 1 - i].name);
    if (!bytes || *bytes != pages[i]) ++mismatches;
  }

  const std::string history = *store.ExistingFolder(key, doc);
  const int64_t encoded = SizeOfFiles(history, [](const std::string& n) { return n.ends_with(".zst"); });
  const int64_t whole = SizeOfFiles(history, [](const std::string&) { return true; });

  fmt::print("== {} edits: {} saves of a {:.2f} MiB page ({:.1f} MiB in all)\n", label, saves,
             double(kPageBytes) / (1 << 20), double(page_bytes) / (1 << 20));
  fmt::print("  versions, encoded copies (keyframes + deltas): {:>12}\n", encoded);
  fmt::print("  versions, whole history folder:                {:>12}\n", whole);
  fmt::print("  gzip copy per save:                            {:>12}\n", gzip_bytes);
  fmt::print("  git packs after gc --aggressive:               {:>12}\n", git_pack);
  fmt::print("  read back: {} of {} versions equal the saved bytes\n", list->size() - mismatches, list->size());
  fmt::print("  time per publication {:.2f} ms, write once {:.2f} ms\n", Ms(t_store) / saves, Ms(t_once) / saves);
  const double r_git = git_pack ? double(whole) / double(git_pack) : 0;
  const double r_gzip = double(gzip_bytes) / double(whole);
  fmt::print("  whole history / git packs:   {:6.2f}  (goal <= 3)   {}\n", r_git, r_git <= 3 ? "met" : "MISSED");
  fmt::print("  gzip copies / whole history: {:6.2f}  (goal >= 20)  {}\n", r_gzip, r_gzip >= 20 ? "met" : "MISSED");

  nftw(root.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
       FTW_DEPTH | FTW_PHYS);
  return mismatches == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Optional: the number of saves, and "--no-git" to leave the git peer out
  // (for profiling the store alone).
  int saves = kDefaultSaves;
  bool with_git = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-git") with_git = false;
    else saves = std::atoi(argv[i]);
  }
  bool ok = RunWorkload("localized", EditLocalized, saves, with_git);
  ok = RunWorkload("scattered", EditScattered, saves, with_git) && ok;
  return ok ? 0 : 1;
}
