// Reading a date and time in the RFC 3339 form ("2024-01-01T01:00:00.5+01:00"), with
// any UTC offset, into a UTC instant.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/time.h"

namespace vorelm::persist {

// Errors: "premature end of input", "input contains invalid characters", "input is out
// of range" (a field outside its range), "no possible date and time matching input"
// (a day the month does not have), "trailing input".
std::expected<UtcInstant, std::string> parse_rfc3339(std::string_view text);

}  // namespace vorelm::persist
