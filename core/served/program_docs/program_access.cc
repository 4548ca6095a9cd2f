#include "core/served/program_docs/program_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/data/values/errors.h"
#include "core/served/commits/page_marks.h"
#include "core/served/commits/placed_pages.h"
#include "core/data/rules/read_document.h"
#include "core/data/values/strict_json.h"
#include "core/data/rules/write_document.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/served/storage/dir_chain.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/paths.h"
#include "core/served/storage/version_files.h"
#include "core/served/storage/version_name.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/json/reader.h"

namespace fernwick::serveddocs {
namespace {

AccessError Plain(std::string_view text) { return AccessError{base::Error(std::string(text))}; }
AccessError From(const base::Error& e) { return AccessError{e}; }

AccessError Refused(std::string message) {
  AccessError e{base::Error("served: " + message)};
  e.data_refused = DataRefusedError{std::move(message)};
  return e;
}

size_t UTF16Units(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) == 0x80) continue;  // continuation bytes add nothing
    n += c >= 0xF0 ? 2 : 1;            // four-byte sequences take a surrogate pair
  }
  return n;
}

bool EndsWithPage(std::string_view doc) { return doc.ends_with(".html") || doc.ends_with(".fernwick"); }

std::string Trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

// The stored bytes and logical page of a document that must exist, from
// one read of its file.
Outcome<commits::CurrentPage> ReadCurrent(const commits::CommitHost& host, const std::string& doc,
                                          const std::string& path) {
  auto page = commits::ReadCurrentPage(host.base_dir(), doc, path);
  if (!page) return std::unexpected(From(page.error()));
  if (!*page) return std::unexpected(From(base::Error(fmt::format("served: {} does not exist", doc),
                                                       base::kNotExist)));
  return std::move(**page);
}

// The page a write under the document's lock starts from: its logical
// bytes (shared), its stored bytes when they differ, and its entity tag.
struct WriteBase {
  base::SharedBytes logical;
  std::optional<std::string> stored;
  std::string tag;
  const std::string& stored_bytes() const { return stored ? *stored : logical.str(); }
};

// The page as the save lane last placed it while its file is still as it
// was placed (placed_pages.h): no read, no digest and no scan of it; else
// read from the file. (A plain page's page state is read all the same, as
// the read path reads it, so an unreadable one still fails.)
Outcome<WriteBase> CurrentForWrite(const commits::CommitHost& host, const std::string& doc, const std::string& path) {
  if (auto placed = commits::SharedPlacedPages().Current(path); placed && placed->plain && placed->bytes) {
    std::string tag = placed->Etag();
    if (!tag.empty() && served::ReadPageState(host.base_dir(), doc, "", /*exact=*/false))
      return WriteBase{base::SharedBytes(placed->bytes), std::nullopt, std::move(tag)};
  }
  commits::CurrentPage cur = TRY(ReadCurrent(host, doc, path));
  std::string tag = specwire::Etag(cur.logical());
  if (!cur.composed) return WriteBase{base::SharedBytes(std::move(cur.stored)), std::nullopt, std::move(tag)};
  return WriteBase{base::SharedBytes(std::move(*cur.composed)), std::move(cur.stored), std::move(tag)};
}

}  // namespace

AccessError ReadRequiredRefusal(const commits::ServiceRefusal& refusal, const std::string& current_tag) {
  AccessError e = Plain(kReadRequiredText);
  ReadRequiredError rr{current_tag, "", 0, 0, {}};
  if (auto body = json::Read(refusal.Body); body && body->IsObject()) {
    rr.Etag = std::string((*body)["etag"].StringOr(current_tag));
    rr.Message = std::string((*body)["message"].StringOr(""));
    const json::Value& would = (*body)["wouldRemove"];
    rr.Items = would["items"].IntOr(0);
    rr.Values = would["values"].IntOr(0);
    if (const json::Value* paths = would.Find("paths"); paths && paths->IsArray())
      for (const json::Value& p : paths->array())
        if (p.IsString()) rr.Paths.push_back(p.string());
  }
  e.read_required = std::move(rr);
  return e;
}


base::Result<std::string> ResolveWriteTarget(const served::ConsentRegistry& registry, std::string_view doc) {
  if (!EndsWithPage(doc) || !served::ValidateSegments(doc)) return base::Fail(served::PathError(400, "Invalid file path"));
  const size_t slash = doc.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? doc : doc.substr(slash + 1);
  if (UTF16Units(last) + 5 >= 256)
    return base::Fail(served::PathError(
        400, "This HTML file's name is too long to save. Rename it to something shorter, then save again."));
  return registry.ResolveWrite(doc);
}

bool IsVersionFileName(std::string_view name) {
  constexpr std::string_view kRecovered = "recovered-";
  if (name.starts_with(kRecovered)) name.remove_prefix(kRecovered.size());
  if (name.size() < 5 || !base::EqualFold(name.substr(name.size() - 5), ".html")) return false;
  return served::IsVersionName(name) && name.find('/') == std::string_view::npos;
}

base::Result<std::string> VersionFilePath(const std::string& base, std::string_view doc, std::string_view name) {
  constexpr std::string_view kRecovered = "recovered-";
  const bool recovered = name.starts_with(kRecovered);
  if (recovered) name.remove_prefix(kRecovered.size());
  const std::string folder = base::filepath::Join(base, recovered ? ".corvanta/recovered" : ".corvanta/versions",
                                                  served::BackupSiteName(doc));
  TRY(served::AssertVersionsChain(base, folder));
  return base::filepath::Join(folder, name);
}

base::Result<std::string> ReadVersionFile(const std::string& file, size_t limit) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP)
      return base::Fail(base::Error(fmt::format("served: {} is not a version file", file), base::kNotExist));
    return base::FailErrno("served: open " + file, err);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::FailErrno("served: stat " + file, errno);
  if (!S_ISREG(st.st_mode))
    return base::Fail(base::Error(fmt::format("served: {} is not a version file", file), base::kNotExist));
  if (static_cast<uint64_t>(st.st_size) > limit)
    return base::Fail(base::Error(fmt::format("served: {} is larger than {} bytes", file, limit), base::kTooLarge));
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("served: read " + file, errno);
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > limit)
      return base::Fail(base::Error(fmt::format("served: {} is larger than {} bytes", file, limit), base::kTooLarge));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string ExactTag(std::string_view if_match) {
  std::string tag = Trim(if_match);
  if (tag.empty() || tag == "*" || tag.starts_with("W/") || tag.find(',') != std::string::npos) return "";
  return tag;
}

bool OpensWithRootHTMLTag(std::string_view t) {
  size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      i++;
    } else if (t.substr(i, 4) == "<!--") {
      const size_t end = t.find("-->", i + 4);
      if (end == std::string_view::npos) return false;
      i = end + 3;
    } else if (t.substr(i, 2) == "<!" || t.substr(i, 2) == "<?") {
      const size_t end = t.find('>', i + 2);
      if (end == std::string_view::npos) return false;
      i = end + 1;
    } else {
      break;
    }
  }
  if (t.size() < i + 5) return false;
  const std::string_view tag = t.substr(i + 1, 4);
  if (t[i] != '<' || !(tag[0] == 'h' || tag[0] == 'H') || !(tag[1] == 't' || tag[1] == 'T') ||
      !(tag[2] == 'm' || tag[2] == 'M') || !(tag[3] == 'l' || tag[3] == 'L'))
    return false;
  if (t.size() == i + 5) return false;
  const char after = t[i + 5];
  return after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' || after == '\r' ||
         after == '\f';
}

Outcome<std::shared_ptr<commits::CommitHost>> ProgramAccess::RootFor(const std::string& root) const {
  std::shared_ptr<commits::CommitHost> host = roots_ ? roots_(root) : nullptr;
  if (!host || host->registry() == nullptr)
    return std::unexpected(From(base::Error(fmt::format("served: root \"{}\" is not served", root))));
  return host;
}

base::Status ProgramAccess::Held(const std::shared_ptr<commits::CommitHost>& host, const std::string& root,
                                 const std::string& doc, const std::string& path, const OwnerCheck& owned) const {
  std::shared_ptr<commits::CommitHost> now = roots_ ? roots_(root) : nullptr;
  auto again = now == host ? ResolveWriteTarget(*host->registry(), doc) : base::Result<std::string>("");
  if (now != host || !again || *again != path || (owned && !owned())) return base::Fail(std::string(kNotServed));
  return host->FolderGone();
}

Outcome<ReadBytes> ProgramAccess::Read(const std::string& root, const std::string& doc) const {
  auto host = TRY(RootFor(root));
  auto path = ResolveWriteTarget(*host->registry(), doc);
  if (!path) return std::unexpected(From(path.error()));
  commits::CurrentPage cur = TRY(ReadCurrent(*host, doc, *path));
  std::string etag = specwire::Etag(cur.logical());
  return ReadBytes{std::move(cur.stored), std::move(etag)};
}

std::string ProgramAccess::Stamp(const std::string& root, const std::string& doc) const {
  auto host = RootFor(root);
  if (!host) return {};
  // The file itself, whatever links lead to it: a status call follows them
  // as the read does, and a link led elsewhere shows another file.
  if (!EndsWithPage(doc) || !served::ValidateSegments(doc)) return {};
  const std::string& base = (*host)->base_dir();
  auto sources = served::PageStateSources(base, doc);
  if (!sources) return {};
  sources->insert(sources->begin(), base::filepath::Join(base, doc));
  const int64_t now = base::FileClockNowNs();
  std::string stamp;
  for (const std::string& file : *sources) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return {};
      stamp += "-;";
      continue;
    }
    const base::FileIdentity id = base::FileIdentityOf(st);
    // A file changed moments ago may change again with the same times.
    if (!base::SettledBefore(id, now)) return {};
    stamp += fmt::format("{}:{}:{}:{}:{};", id.dev, id.ino, id.size, id.mtime_ns, id.ctime_ns);
  }
  return stamp;
}

Outcome<Written> ProgramAccess::SaveDocument(const std::string& root, const std::string& doc, std::string_view bytes,
                                             const std::string& if_match, const std::string& save_id,
                                             const OwnerCheck& owned) const {
  auto host = RootFor(root);
  if (!host) return std::unexpected(Plain(kNotServed));
  if (bytes.size() > kMaxSave) return std::unexpected(Plain(kTooLarge));
  if (!base::ValidUTF8(bytes))
    return std::unexpected(Refused(fmt::format("{} is not UTF-8, so it cannot be saved without changing its bytes.", doc)));
  if (!OpensWithRootHTMLTag(bytes)) return std::unexpected(Plain(kNotAPage));
  // What the page holds is looked for once, here: the lane looks at none of
  // it again when it holds no local runtime address.
  std::string page = htmlutil::StripToken(std::string(bytes));
  const commits::PageMarks found = commits::MarksOf(page);
  commits::PageMarks marks;
  std::string prepared = (*host)->CanonicalForWrite(std::move(page), found, &marks);
  auto produce = [&prepared](std::string_view) -> Outcome<std::string> { return std::move(prepared); };
  WriteHints hints;
  if (!marks.addresses) hints.marks = marks;
  hints.hand_tail = true;
  return ProgramWrite(*host, root, doc, produce, if_match, save_id, owned, hints);
}

Outcome<Written> ProgramAccess::ProgramWrite(const std::shared_ptr<commits::CommitHost>& host,
                                             const std::string& root, const std::string& doc,
                                             const Producer& produce, const std::string& if_match,
                                             const std::string& save_id, const OwnerCheck& owned,
                                             const WriteHints& hints) const {
  auto path = ResolveWriteTarget(*host->registry(), doc);
  if (!path) return std::unexpected(From(path.error()));
  std::shared_ptr<served::PathTail> tail;
  served::HeldLock lock = served::PackagePathLocks().LockTakingTail(*path, &tail);
  if (tail && !hints.hand_tail) std::exchange(tail, nullptr)->Await();
  if (auto st = Held(host, root, doc, *path, owned); !st) return std::unexpected(From(st.error()));
  WriteBase cur = TRY(CurrentForWrite(*host, doc, *path));
  const commits::CommitHost& host_ref = *host;
  const std::string& current_tag = cur.tag;
  const std::string tag = ExactTag(if_match);
  if (tag.empty() || !specwire::IfMatchSatisfiedByTag(tag, current_tag, cur.logical.empty())) {
    AccessError e = Plain(kStaleText);
    e.stale = StaleError{current_tag, host_ref.store().SaveReceipt(*path, current_tag)};
    return std::unexpected(std::move(e));
  }
  std::string next = TRY(produce(cur.logical.view()));
  if (next == cur.logical || next == cur.stored_bytes()) return Written{current_tag, false, ""};
  commits::CommitRequest req;
  req.Kind = "data-api";
  req.Name = doc;
  req.Bytes = std::move(next);
  req.Text = true;
  req.IfMatch = tag;
  req.Headers["if-match"] = tag;
  req.IfMatched = true;
  req.Program = true;
  if (UTF16Units(save_id) <= kMaxSaveID) req.SaveID = save_id;
  req.DataLossPrev = cur.logical;
  req.PrevTag = current_tag;
  req.Marks = hints.marks;
  req.Tail = std::move(tail);
  auto res = host->CommitLocked(req, "save", "api", *path);
  if (!res) return std::unexpected(From(res.error()));
  if (res->Outcome == commits::kCommitted) return Written{res->Etag, res->Etag != current_tag, res->Replaced};
  if (res->Reason == "backup-failed") return std::unexpected(Plain(kNotKept));
  if (res->Refusal && res->Refusal->Code == "read-required")
    return std::unexpected(ReadRequiredRefusal(*res->Refusal, current_tag));
  const std::string why = res->Refusal && !res->Refusal->Code.empty() ? res->Refusal->Code : res->Reason;
  return std::unexpected(Plain(fmt::format("served: {} was not saved: {}", doc, why)));
}

Outcome<std::string> ProgramAccess::Version(const std::string& root, const std::string& doc,
                                            const std::string& name) const {
  auto host = TRY(RootFor(root));
  if (!IsVersionFileName(name))
    return std::unexpected(From(base::Error(fmt::format("served: \"{}\" is not a version name", name))));
  auto path = ResolveWriteTarget(*host->registry(), doc);
  if (!path) return std::unexpected(From(path.error()));
  auto file = VersionFilePath(host->base_dir(), doc, name);
  if (!file) return std::unexpected(From(file.error()));
  auto bytes = ReadVersionFile(*file, std::numeric_limits<size_t>::max());
  if (!bytes) return std::unexpected(From(bytes.error()));
  return std::move(*bytes);
}

Outcome<Written> ProgramAccess::RestoreDocument(const std::string& root, const std::string& doc,
                                                const std::string& name, const std::string& if_match,
                                                const std::string& save_id, const OwnerCheck& owned) const {
  auto host = RootFor(root);
  if (!host) return std::unexpected(Plain(kNotServed));
  if (!IsVersionFileName(name)) {
    return std::unexpected(From(base::Error(
        fmt::format("served: \"{}\" is not a version name: file does not exist", name), base::kNotExist)));
  }
  const std::shared_ptr<commits::CommitHost>& writes = *host;
  auto produce = [&](std::string_view) -> Outcome<std::string> {
    auto missing = [&](const base::Error& e) {
      return std::unexpected(From(base::Error::Wrap(fmt::format("served: version \"{}\" of {}", name, doc), e)));
    };
    auto file = VersionFilePath(writes->base_dir(), doc, name);
    if (!file) return missing(file.error());
    auto bytes = ReadVersionFile(*file, kMaxSave);
    if (!bytes) {
      if (bytes.error().Is(base::kTooLarge)) return std::unexpected(Plain(kTooLarge));
      return missing(bytes.error());
    }
    if (bytes->size() > kMaxSave) return std::unexpected(Plain(kTooLarge));
    if (!htmlutil::IsCompleteHTMLDocument(*bytes)) return std::unexpected(Plain(kNotAPage));
    return writes->CanonicalForWrite(std::move(*bytes));
  };
  return ProgramWrite(writes, root, doc, produce, if_match, save_id, owned, WriteHints{});
}

Outcome<std::string> ProgramAccess::KeepVersion(const std::string& root, const std::string& doc,
                                                std::string_view bytes) const {
  auto host = TRY(RootFor(root));
  auto path = ResolveWriteTarget(*host->registry(), doc);
  if (!path) return std::unexpected(From(path.error()));
  served::HeldLock lock = served::PackagePathLocks().Lock(*path);
  if (auto st = Held(host, root, doc, *path, {}); !st) return std::unexpected(From(st.error()));
  auto kept = served::CreateBackup(host->base_dir(), served::BackupSiteName(doc), bytes);
  if (!kept) return std::unexpected(Plain("served: the current version could not be kept"));
  return kept->Filename;
}

Outcome<ReadBytes> ProgramAccess::ReadData(const std::string& root, const std::string& doc) const {
  auto host = TRY(RootFor(root));
  auto path = ResolveWriteTarget(*host->registry(), doc);
  if (!path) return std::unexpected(From(path.error()));
  commits::CurrentPage cur = TRY(ReadCurrent(*host, doc, *path));
  auto read = dataapi::ReadDocument(cur.logical());
  if (!read) {
    if (read.error().Is(dataapi::kUnknownRulesVersion)) return std::unexpected(Refused(read.error().message()));
    if (read.error().Is(dataapi::kRulesParseError))
      return std::unexpected(Refused("The api rules tag body is not valid JSON."));
    return std::unexpected(From(read.error()));
  }
  if (!read->Found) return std::unexpected(Plain(kNoRules));
  auto encoded = dataapi::Marshal(read->Data);
  if (!encoded) return std::unexpected(From(encoded.error()));
  return ReadBytes{std::move(*encoded), specwire::Etag(cur.logical())};
}

Outcome<Written> ProgramAccess::WriteData(const std::string& root, const std::string& doc, std::string_view json,
                                          const std::string& if_match, const OwnerCheck& owned) const {
  auto host = RootFor(root);
  if (!host) return std::unexpected(Plain(kNotServed));
  if (json.size() > kMaxDataJSON) return std::unexpected(Plain(kTooLarge));
  auto data = dataapi::ParseStrict(json);
  if (!data) return std::unexpected(Refused("The request body is not valid JSON."));
  auto path = ResolveWriteTarget(*(*host)->registry(), doc);
  if (!path) return std::unexpected(From(path.error()));
  // The folder's own data write, as its data route makes it (looked up
  // first: the check below then finds the folder still served as it was).
  SiteDataWriter write = writers_ ? writers_(root) : SiteDataWriter();
  if (!write) return std::unexpected(Plain(kNotServed));
  served::HeldLock lock = served::PackagePathLocks().Lock(*path);
  if (auto st = Held(*host, root, doc, *path, owned); !st) return std::unexpected(From(st.error()));
  SiteDataRequest req;
  req.name = doc;
  req.target = *path;
  req.data = &*data;
  req.if_match = Trim(if_match);
  req.if_match_present = !req.if_match.empty();
  req.program = true;
  auto done = TRY(write(req));
  return Written{std::move(done.Etag), done.Changed, std::move(done.Replaced)};
}

}  // namespace fernwick::serveddocs
