// Versioned JSON record files that keep what their reader does not know.
//
// A versioned file is one JSON object whose top level carries "version" (the
// format its writer wrote) and "minReader" (the oldest reader format that may
// read it; missing or 0 means the same as "version") beside the store's own
// fields. A reader whose format is below "minReader" refuses the file with an
// error of code kNewerWriter and leaves its record untouched. Top-level keys
// that the reader's record does not decode ("extra fields") come back from
// Read and are written back by Write, so an older release can rewrite a file
// of a newer one without losing the newer fields. Write produces the object
// with its top-level keys in ascending byte order, two-space indentation and
// one final line feed.
//
// Records are the lib/json kind: FromJson(const json::Value&, T*, const
// json::DecodeOptions&) and ToJson(const T&) found by argument-dependent
// lookup. A key is "known" to a record exactly when its field decoder (a
// json::Fields walk that honours DecodeOptions::refuse_unknown) would take
// it, which includes keys differing only in ASCII letter case; known keys
// never become extra fields, and an extra field whose key is known is dropped
// on writing even when the record left that field out.
//
// Nested records that keep their own extra fields use SplitValue/JoinValue
// from their FromJson/ToJson with a separate decoder of their plain fields
// (see record_extra.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/shared/json_extras/record_extra.h"
#include "lib/base/error.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::jsonkeep {

// The text every refusal of a file from a newer writer begins with, and the
// error code that marks such refusals.
inline constexpr std::string_view kNewerWriterText = "jsonkeep: written by a newer Fernwick";
inline constexpr std::string_view kNewerWriter = "newer_writer";

// The two numbers at the top of a versioned file.
struct Header {
  int64_t version = 0;
  int64_t min_reader = 0;  // after Read: never 0 unless version is 0
};

// Decodes the header numbers of a parsed file (keys matched as the codec
// does); an error when the value is not an object or a number is no integer.
base::Result<Header> DecodeHeader(const json::Value& v);

// The refusal error for a file needing min_reader, read by format `reader`.
base::Error NewerWriterError(int64_t min_reader, int64_t reader);

// The finished file text: the object with "version" and "minReader" set, top-
// level keys sorted, two-space indentation, one final line feed. An error
// when obj is no object or holds a number JSON cannot write.
base::Result<std::string> WriteFileText(json::Value obj, const Header& h);

// Reads a versioned file into *record when a reader of format `reader` may
// read it. Returns the extra fields (without "version" and "minReader").
// *header, when given, receives the numbers whenever they could be decoded,
// also with the refusal (code kNewerWriter) and with a decoding error of the
// record. A text that is not a JSON object, or whose numbers are no integers,
// fails with the codec's error.
template <typename T>
base::Result<Extra> Read(std::string_view data, int64_t reader, T* record, Header* header = nullptr) {
  json::Value v = TRY(json::Read(data));
  Header h = TRY(DecodeHeader(v));
  if (h.min_reader == 0) h.min_reader = h.version;
  if (header) *header = h;
  if (reader < h.min_reader) return base::Fail(NewerWriterError(h.min_reader, reader));
  Extra extra = TRY(SplitValue(v, record));
  extra.erase("version");
  extra.erase("minReader");
  return extra;
}

// The file text for the record with the given numbers and extra fields; the
// record's own fields win over extra fields of the same key.
template <typename T>
base::Result<std::string> Write(const T& record, int64_t version, int64_t min_reader,
                                const Extra& extra) {
  json::Value joined = JoinValue<T>(json::Encode(record), extra);
  return WriteFileText(std::move(joined), Header{version, min_reader});
}

// Parses data and decodes it into *record; returns its top-level fields that
// the record does not know.
template <typename T>
base::Result<Extra> Split(std::string_view data, T* record) {
  json::Value v = TRY(json::Read(data));
  return SplitValue(v, record);
}

// The record's compact JSON with the extra fields merged in (the record's
// own fields winning). Without extra fields the record keeps its own field
// order; with them the top-level keys are sorted.
template <typename T>
base::Result<std::string> Join(const T& record, const Extra& extra) {
  json::Value encoded = json::Encode(record);
  if (!extra.empty() && !encoded.IsObject()) return base::Fail(NotAnObjectError());
  return json::Write(JoinValue<T>(std::move(encoded), extra));
}

}  // namespace fernwick::jsonkeep
