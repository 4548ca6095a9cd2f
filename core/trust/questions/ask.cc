#include "core/trust/questions/ask.h"

namespace fernwick::confirm {

Ask::Ask() noexcept = default;
Ask::Ask(const Ask&) = default;
Ask::Ask(Ask&&) noexcept = default;
Ask& Ask::operator=(const Ask&) = default;
Ask& Ask::operator=(Ask&&) noexcept = default;
Ask::~Ask() = default;

}  // namespace fernwick::confirm
