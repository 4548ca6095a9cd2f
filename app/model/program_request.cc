#include "app/model/program_request.h"

#include <array>
#include <tuple>

#include "app/coding/decode.h"
#include "app/coding/encode.h"

namespace fernwick::app::model {
namespace {

using coding::Field;
using K = ProgramRequest::Kind;

constexpr std::array<RawCase<K>, 16> kKinds{{
    {K::found, "found"},
    {K::noFile, "noFile"},
    {K::teamDocument, "teamDocument"},
    {K::riskyFile, "riskyFile"},
    {K::folderRead, "folderRead"},
    {K::folderReadAgain, "folderReadAgain"},
    {K::builtinProgram, "builtinProgram"},
    {K::unknownDocument, "unknownDocument"},
    {K::claimDocument, "claimDocument"},
    {K::aiTools, "aiTools"},
    {K::installApp, "installApp"},
    {K::appPower, "appPower"},
    {K::appCodeChange, "appCodeChange"},
    {K::appFullAccess, "appFullAccess"},
    {K::appUnpinned, "appUnpinned"},
    {K::serviceCaller, "serviceCaller"},
}};

constexpr auto kFindingFields = std::tuple{
    Field{"kind", &AIFinding::kind},
    Field{"host", &AIFinding::host},
    Field{"line", &AIFinding::line},
};

constexpr auto kReadFields = std::tuple{
    Field{"state", &AIRead::state},
    Field{"reason", &AIRead::reason},
    Field{"engine", &AIRead::engine},
    Field{"findings", &AIRead::findings},
};

constexpr auto kRequestFields = std::tuple{
    Field{"id", &ProgramRequest::id},
    Field{"kind", &ProgramRequest::kind},
    Field{"document", &ProgramRequest::document},
    Field{"program", &ProgramRequest::program},
    Field{"folder", &ProgramRequest::folder},
    Field{"path", &ProgramRequest::path},
    Field{"detail", &ProgramRequest::detail},
    Field{"revision", &ProgramRequest::revision},
    Field{"answers", &ProgramRequest::answers},
    Field{"documentID", &ProgramRequest::documentID},
    Field{"origin", &ProgramRequest::origin},
    Field{"owner", &ProgramRequest::owner},
    Field{"mayAskFor", &ProgramRequest::mayAskFor},
    Field{"addresses", &ProgramRequest::addresses},
    Field{"clipboardBackground", &ProgramRequest::clipboardBackground},
    Field{"power", &ProgramRequest::power},
    Field{"target", &ProgramRequest::target},
    Field{"loads", &ProgramRequest::loads},
    Field{"codeChange", &ProgramRequest::codeChange},
    Field{"typed", &ProgramRequest::typed},
    Field{"action", &ProgramRequest::action},
    Field{"fixes", &ProgramRequest::fixes},
    Field{"attention", &ProgramRequest::attention},
    Field{"service", &ProgramRequest::service},
    Field{"serviceName", &ProgramRequest::serviceName},
    Field{"serviceSummary", &ProgramRequest::serviceSummary},
    Field{"serviceOps", &ProgramRequest::serviceOps},
    Field{"replaceService", &ProgramRequest::replaceService},
    Field{"preferFile", &ProgramRequest::preferFile},
    Field{"serviceWarning", &ProgramRequest::serviceWarning},
    Field{"aiRead", &ProgramRequest::aiRead},
};

constexpr auto kProgramFields = std::tuple{
    Field{"id", &Program::id},
    Field{"name", &Program::name},
    Field{"path", &Program::path},
    Field{"fileMissing", &Program::fileMissing},
    Field{"allowedDocuments", &Program::allowedDocuments},
    Field{"allTrustedFolders", &Program::allTrustedFolders},
    Field{"removedDocuments", &Program::removedDocuments},
    Field{"isBuiltin", &Program::isBuiltin},
    Field{"isOn", &Program::isOn},
};

}  // namespace

std::span<const RawCase<ProgramRequest::Kind>> RawCases(ProgramRequest::Kind) { return kKinds; }

base::Result<AIFinding> AIFinding::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<AIFinding>(v, at, kFindingFields);
}
json::Value AIFinding::ToJSON() const { return coding::EncodeRecord(*this, kFindingFields); }

base::Result<AIRead> AIRead::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<AIRead>(v, at, kReadFields);
}
json::Value AIRead::ToJSON() const { return coding::EncodeRecord(*this, kReadFields); }

base::Result<ProgramRequest> ProgramRequest::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<ProgramRequest>(v, at, kRequestFields);
}
json::Value ProgramRequest::ToJSON() const { return coding::EncodeRecord(*this, kRequestFields); }

base::Result<Program> Program::FromJSON(const json::Value& v, const coding::Path& at) {
  return coding::DecodeRecord<Program>(v, at, kProgramFields);
}
json::Value Program::ToJSON() const { return coding::EncodeRecord(*this, kProgramFields); }

ProgramRequest::ProgramRequest() noexcept = default;
ProgramRequest::ProgramRequest(const ProgramRequest&) = default;
ProgramRequest::ProgramRequest(ProgramRequest&&) noexcept = default;
ProgramRequest& ProgramRequest::operator=(const ProgramRequest&) = default;
ProgramRequest& ProgramRequest::operator=(ProgramRequest&&) noexcept = default;
ProgramRequest::~ProgramRequest() = default;
bool ProgramRequest::operator==(const ProgramRequest&) const = default;

}  // namespace fernwick::app::model
