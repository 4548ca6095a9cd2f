// JSON form of the settings record and its sub-records.
//
// Decoding follows the file's rules: a missing key or a null leaves a member
// at its zero value, a value of the wrong type anywhere fails the whole
// decoding, and unknown keys are ignored. Encoding writes the keys in member
// order, leaving out what the record's rules leave out (see records.h), with
// map keys in ascending byte order.
#pragma once

#include <string>

#include "lib/base/error.h"
#include "lib/json/decode.h"
#include "lib/json/value.h"
#include "core/system/config/records.h"

namespace fernwick::config {

// Decoders found by json::Decode through argument-dependent lookup.
base::Status FromJson(const json::Value& v, Scope* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, TrustedFolder* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, ServedFolder* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, HelperProgram* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, HelperDecision* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, AIEditSettings* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, AIEditDocument* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, BuiltinProgram* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, Profile* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, SharedFolder* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, Record* out, const json::DecodeOptions& o);

// The record as a JSON object in file order.
json::Value ToJson(const Record& r);
json::Value ToJson(const Scope& s);

// The file's bytes: two-space indentation, no trailing line feed.
base::Result<std::string> EncodeRecord(const Record& r);
// Parses and decodes the file's bytes.
base::Result<Record> DecodeRecord(std::string_view bytes);

}  // namespace fernwick::config
