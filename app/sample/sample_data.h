// SampleData: the fixed sample values from which the desktop app's screens
// can be shown without the core program: one whole HostSnapshot for each
// sample persona, one sample question (with its waiting item) for each
// request kind, and the small values sheets, alerts and the sample host show.
//
// Every value is built once, on its first read (a function-local static),
// and never changes; reading it twice gives equal values. snapshot(for) and
// request(kind) hand out copies, so changing what they return never changes
// the sample. Paths are written as snapshots write them (home folder "~");
// a served folder's address is its name label followed by addressSuffix.
// Every persona snapshot has isSample false and rev 0: the sample host, not
// the data, marks what it hands out as a sample.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/folder.h"
#include "app/model/folder_move.h"
#include "app/model/history_entry.h"
#include "app/model/host_snapshot.h"
#include "app/model/program_request.h"
#include "app/model/screen_enums.h"
#include "app/model/waiting_item.h"
#include "app/strings/build_names.h"

namespace fernwick::app::sample::SampleData {

// ".<dashboard host>:1212": what follows a served folder's name label in its
// loopback address (the dashboard host is the core's own name for it).
inline constexpr std::string_view addressSuffix = "." FW_APP_DASHBOARD_HOST ":1212";
// label + addressSuffix.
std::string address(std::string_view label);

// The sample account and its person.
inline constexpr std::string_view username = "velmora";
inline constexpr std::string_view fullName = "Ada Pemberton";
inline constexpr std::string_view givenName = "Ada";
// A sync key in the hosted service's form: its five-character prefix and 16
// lower-case hexadecimal digits.
const std::string& syncKey();
// The last four characters of syncKey, as the synced snapshot shows them.
std::string keySuffix();

// Focus Timer's file, the sample app most requests are about, and the file
// of the sample app whose AI tool read the aiTools request asks for.
inline constexpr std::string_view focusTimerDocument = "~/fernwick/workspace/focus-timer.fernwick";
inline constexpr std::string_view aiToolsDocument = "field-notes.fernwick";
// The example script hosts: a content-delivery host and a plain one.
inline constexpr std::string_view cdnHost = "cdn.example.net";
inline constexpr std::string_view plainHost = "example.com";

// The persona's snapshot: for newPerson a new snapshot of the common part.
model::HostSnapshot snapshot(model::Persona persona);
// The common part every persona snapshot starts from.
model::HostSnapshot common();

// The persona snapshots other than newPerson.
const model::HostSnapshot& fiveDocuments();
const model::HostSnapshot& trustedFolder();
const model::HostSnapshot& servedFolder();
const model::HostSnapshot& syncedWithTeams();
const model::HostSnapshot& localUser();

// Building blocks the snapshots copy: the local folders Notes (with Journal
// and Clips inside it) and the served prototypes, and the program
// todo-search.
const model::Folder& notes();
const model::Folder& journal();
const model::Folder& clips();
const model::Folder& prototypes();
const model::Program& todoSearch();

// One sample question and the waiting item that points at it.
struct RequestSample {
  model::ProgramRequest request;
  model::WaitingItem item;

  bool operator==(const RequestSample&) const = default;
};
// The sample question of kind: id "req-sample-" and the kind's raw value;
// its item's id is "w-" and that id. Built on each call.
RequestSample request(model::ProgramRequest::Kind kind);

// Four folders to serve, in the order the sample folder chooser proposes
// them (picked by an index modulo the list's length).
inline constexpr std::array<std::string_view, 4> servePaths = {"~/Sites/prototypes", "~/corvanta/velmora/apps",
                                                               "~/Sites/blog", "~/CorvantaLocal/velmora"};
// The folders Corvanta Local still serves.
inline constexpr std::array<std::string_view, 2> corvantaLocalPaths = {"~/CorvantaLocal/velmora",
                                                                       "~/CorvantaLocal/Design Team"};
// Three folders to trust, widest first: Documents (23 documents), Notes (4)
// and Recipes (7), the last two inside Documents.
const std::vector<model::TrustCandidate>& trustCandidates();
// Program files the sample offers to add.
inline constexpr std::array<std::string_view, 3> programFiles = {"~/bin/export-csv.py", "~/bin/wisp-search",
                                                                 "~/Downloads/search.sh"};

// The first download of the sample account folder and of a team folder.
struct AccountDownload {
  int64_t documents = 0;
  std::string_view size;
};
inline constexpr AccountDownload accountDownload = {214, "38 MB"};
struct DownloadStep {
  int64_t files = 0;
  std::string_view size;  // megabytes, one decimal
};
inline constexpr std::array<DownloadStep, 4> teamDownloadSteps = {
    {{0, "0"}, {8, "1.9"}, {14, "3.3"}, {18, "4.2"}}};
inline constexpr DownloadStep teamDownloadTotal = {18, "4.2"};

// The team folder the sample host's team situations act on, and the
// offline changes its offline situation shows.
inline constexpr std::string_view overlayTeamID = "design-team";
inline constexpr int64_t offlineChanges = 8;
// The four entries of every sample folder history.
const std::vector<model::HistoryEntry>& history();
// The folders Corvanta Local serves, which localUser offers to move.
const std::vector<model::MoveFolderInfo>& localMoveFolders();
// The conflicts the move sheet says come along: the conflict items of
// syncedWithTeams (2).
int64_t conflictsComingAlong();

// Single values of the sample alerts.
inline constexpr std::string_view localUnsavedDocument = "budget.html";
inline constexpr std::string_view cantSaveDocument = "budget.fernwick";
inline constexpr std::string_view portProcess = "node";
inline constexpr int64_t freePort = 4545;

}  // namespace fernwick::app::sample::SampleData
