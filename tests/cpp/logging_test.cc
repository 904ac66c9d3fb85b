/*
 * Checks four pieces of the logging support: which level and target pairs a parsed filter lets
 * through, which filter strings are rejected and with what message, what setup logging_setup_from
 * derives from an optional filter value and an optional no_color value, and how one log line is
 * formatted. Each parameterised suite runs every table row through one test body, and no test
 * shares state with another.
 */
#include "case_names.h"
#include "support/logging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorelm {
namespace {

// One row gives the filter text, the target and level asked about, and whether the parsed filter
// should let that pair through.
struct FilterCase {
  std::string filter;
  std::string target;
  LogLevel level;
  bool enabled;
};

class LogFilterEnabled : public testing::TestWithParam<FilterCase> {};

// The rows show these rules. An empty or all-comma list lets nothing through. A bare level sets
// the default, and its case does not matter. The directive with the longest matching target wins
// wherever it stands. A repeated target keeps the later level. A target given without a level
// allows every level. Spaces are trimmed, and level Off is never enabled.
TEST_P(LogFilterEnabled, DecidesByLongestTargetThenDefault) {
  const FilterCase& c = GetParam();
  Result<LogFilter> filter = LogFilter::parse(c.filter);
  // A parse failure stops the row here and prints the error, instead of comparing against a
  // missing filter.
  ASSERT_TRUE(filter) << filter.error().full_text();
  EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled) << c.filter << " / " << c.target;
}

// For example, with "vorelm_core::analysis=debug,vorelm_core=off", target vorelm_core::eval
// matches only the shorter directive, so Error is off.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFilterEnabled,
    testing::Values(
        FilterCase{"", "vorelm_core", LogLevel::Error, false},
        FilterCase{",,", "vorelm_core", LogLevel::Error, false},
        FilterCase{"error", "vorelm_core::analysis", LogLevel::Error, true},
        FilterCase{"error", "vorelm_core::analysis", LogLevel::Warn, false},
        FilterCase{"WARN", "x", LogLevel::Warn, true},
        FilterCase{"warn,vorelm_core=off", "vorelm_core::analysis", LogLevel::Error, false},
        FilterCase{"warn,vorelm_core=off", "other", LogLevel::Error, true},
        FilterCase{"vorelm_core=off,vorelm_core::analysis=debug", "vorelm_core::analysis", LogLevel::Debug, true},
        FilterCase{"vorelm_core::analysis=debug,vorelm_core=off", "vorelm_core::analysis", LogLevel::Debug, true},
        FilterCase{"vorelm_core::analysis=debug,vorelm_core=off", "vorelm_core::eval", LogLevel::Error, false},
        FilterCase{"vorelm_core=info,vorelm_core=error", "vorelm_core", LogLevel::Info, false},
        FilterCase{"vorelm_core", "vorelm_core::analysis", LogLevel::Trace, true},
        FilterCase{" vorelm_core = debug , ", "vorelm_core", LogLevel::Debug, true},
        FilterCase{"trace", "t", LogLevel::Off, false}), ReadableCaseName());

struct InvalidCase {
  std::string filter;
  std::string message;
};

class LogFilterInvalid : public testing::TestWithParam<InvalidCase> {};

// One bad directive fails the whole list, even when a valid directive such as "info" comes before
// it. The message must match exactly.
TEST_P(LogFilterInvalid, RejectsWholeList) {
  Result<LogFilter> filter = LogFilter::parse(GetParam().filter);
  ASSERT_FALSE(filter);
  EXPECT_EQ(filter.error().full_text(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFilterInvalid,
    testing::Values(
        InvalidCase{"info,a=b=c", "too many '=' in filter directive, expected 0 or 1"},
        InvalidCase{"=info", "string must not be empty"},
        InvalidCase{"vorelm_core=", "string must not be empty"},
        InvalidCase{"vorelm_core=loud",
                    "invalid level 'loud', expected one of off, error, warn, info, debug, trace"},
        InvalidCase{"vorelm_core[span]=info", "span and field filters are not supported"}), ReadableCaseName());

// The two optional raw values are the inputs; has_filter, colour and warning are the expected
// results.
struct SetupCase {
  std::optional<std::string> filter;
  std::optional<std::string> no_color;
  bool has_filter;
  bool colour;
  std::optional<std::string> warning;
};

class LoggingSetupFrom : public testing::TestWithParam<SetupCase> {};

TEST_P(LoggingSetupFrom, ReadsBothVariables) {
  const SetupCase& c = GetParam();
  // Views point into c's strings, which outlive the call below.
  auto view = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
    if (!s) return std::nullopt;
    return std::string_view(*s);
  };
  LoggingSetup setup = logging_setup_from(view(c.filter), view(c.no_color));
  EXPECT_EQ(setup.filter.has_value(), c.has_filter);
  EXPECT_EQ(setup.colour, c.colour);
  EXPECT_EQ(setup.warning, c.warning);
}

// Colour stays on when no_color is absent, empty or not valid UTF-8, and "1" turns it off. A
// filter that fails to parse is dropped with a warning quoting it, and one that is not valid UTF-8
// is dropped with a warning that omits the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggingSetupFrom,
    testing::Values(
        SetupCase{std::nullopt, std::nullopt, false, true, std::nullopt},
        SetupCase{"debug", "", true, true, std::nullopt},
        SetupCase{"debug", "1", true, false, std::nullopt},
        SetupCase{"debug", std::string("\xff", 1), true, true, std::nullopt},
        SetupCase{"info,a=b=c", std::nullopt, false, true,
                  "Ignoring `VORELM_LOG=info,a=b=c`: too many '=' in filter directive, expected 0 or 1"},
        SetupCase{std::string("de\xc3", 3), std::nullopt, false, true,
                  "Ignoring `VORELM_LOG`: the value is not valid UTF-8"},
        // An encoded surrogate is not valid UTF-8 either.
        SetupCase{std::string("\xed\xa0\x80", 3), std::nullopt, false, true,
                  "Ignoring `VORELM_LOG`: the value is not valid UTF-8"}), ReadableCaseName());

TEST(FormatLogLine, PlainAndColoured) {
  UtcInstant time{1'700'000'000, 123'456'789};
  std::vector<LogField> fields = {{"count", "2"}, {"note", "a\nb"}};
  // Only six fraction digits of the 123456789 nanoseconds are printed (.123456). The level is
  // right-aligned to five characters, fields follow as key=value, and a newline inside a value is
  // written as backslash n.
  EXPECT_EQ(format_log_line(time, LogLevel::Info, "vorelm_core::analysis", "two windows", fields, false),
            "2023-11-14T22:13:20.123456Z  INFO vorelm_core::analysis: two windows count=2 note=a\\nb");
  std::string coloured = format_log_line(time, LogLevel::Error, "t", "m", {}, true);
  // With colour on, the level is wrapped in colour escape sequences, and the line still holds no
  // newline.
  EXPECT_NE(coloured.find("\x1b[31mERROR\x1b[0m"), std::string::npos) << coloured;
  EXPECT_EQ(coloured.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace vorelm
