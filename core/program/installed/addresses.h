// Each installed app's own loopback address: a word slug kept in its record
// ("fernwick-" and one to three words), unique against every site slug and
// retired slug of the settings record, or the slug its document's own site
// had, which then leaves the remembered site slugs. The app's origin is
// "http://<address>.localhost:<port>".
//
// Lock order: the app mutex (a.mu), then the settings record's lock, then
// the installed-apps store's lock. Lookups take none of them but the
// store's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/apps/store/record.h"
#include "core/apps/store/store.h"
#include "core/program/app_state/app.h"

namespace fernwick::installed {

using pageapps::Record;

// The path form in which app documents are compared: absolute, cleaned,
// links resolved (a missing tail kept as written).
std::string CanonicalPath(const std::string& path);
// "<address>.localhost:<port>".
std::string AppHost(hoststate::App& a, const std::string& address);
// Whether path is (by letter-case rules of the home file system) one of the
// trusted folders of the settings record.
bool IsDeclaredTrustedPath(hoststate::App& a, const std::string& path);

// Start-up: gives every record without an address one, writes them into
// the store (a failed write is logged and the walk goes on) and saves the
// settings once when some record lacked one.
void InitPageAppAddresses(hoststate::App& a);
// The record with an address filled in (taken from the store when another
// caller got there first). The address stays empty only when every word
// slug is taken.
Record EnsureAppAddress(hoststate::App& a, Record r);
// Retires an address for good: it is never handed out again.
void RetireAppAddress(hoststate::App& a, const std::string& address);

// The stored record of an install id.
std::optional<Record> AppRecordByID(hoststate::App& a, const std::string& id);
// Whether the app's launcher can still be found.
bool LiveAppRecord(const Record& r);
// The first live record with this address (letter case ignored).
std::optional<Record> AppRecordByAddress(hoststate::App& a, const std::string& address);
// The records whose document is the canonical path (the same file by
// SameDocumentPath, or behind a link or in another letter case by
// SameResolvedPath), in the store's order; only records of the same file
// name in any letter case are looked at closer, so a path that names no
// app's document costs one pass over the names.
std::vector<Record> RecordsOfDocument(pageapps::Store& store, const std::string& canonical);
// The first live record whose document is path.
std::optional<Record> InstalledAppAtPath(hoststate::App& a, const std::string& path);
// Whether two paths name one file: equal once canonical, or differing only
// in letter case and naming one device and inode (or, when either cannot be
// examined, when the home file system ignores case).
bool SameResolvedPath(const std::string& x, const std::string& y);
// The URL of the document on the app's own address, raw_query appended
// after "?" as it came; none without an address or for a document outside
// the home folder (unless a serving served folder holds it).
std::optional<std::string> AppRedirectURL(hoststate::App& a, const std::string& document, const std::string& raw_query,
                                          const Record& r);

}  // namespace fernwick::installed
