// A small process-wide logging facility.
//
// Records carry a level, a target (a "::"-separated path such as
// "vorelm_core::analysis"), a message and named fields. A filter read once from the
// environment variable VORELM_LOG decides which records are written; each written
// record becomes one line on standard output. Without the variable nothing is
// logged, so a disabled record costs one comparison.
//
// Filter syntax: comma-separated directives, each either a level ("warn"), a target
// and a level ("vorelm_core::analysis=debug"), or a bare target (every level of that
// target). A target matches every record whose target starts with it; the longest
// matching target wins, and a bare level applies to records no target matches.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/time.h"

namespace vorelm {

inline constexpr const char* kLogFilterVariable = "VORELM_LOG";
inline constexpr const char* kNoColorVariable = "NO_COLOR";

// Ordered by verbosity: a record is enabled when its level is at most the filter's.
enum class LogLevel : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct LogField {
  std::string_view name;
  std::string value;
};

class LogFilter {
 public:
  // Parses the comma-separated directive list; empty items are skipped. Any invalid
  // directive fails the whole list.
  static Result<LogFilter> parse(std::string_view text);

  // The most verbose level enabled for `target`.
  LogLevel level_for(std::string_view target) const;
  bool enabled(LogLevel level, std::string_view target) const {
    return level != LogLevel::Off && level <= max_level_ && level <= level_for(target);
  }

 private:
  struct Directive {
    std::string target;
    LogLevel level;
  };
  std::vector<Directive> directives_;  // targeted directives, in the order given
  LogLevel default_level_ = LogLevel::Off;
  // The most verbose level any target can reach: a cheap first rejection.
  LogLevel max_level_ = LogLevel::Off;
};

// What the environment asks for: the filter (absent means nothing is logged),
// whether lines are coloured, and the one "Ignoring ..." line to print on standard
// error when the filter variable is unusable.
struct LoggingSetup {
  std::optional<LogFilter> filter;
  bool colour = true;
  std::optional<std::string> warning;
};

// `filter_value` and `no_color_value` are the raw bytes of the two variables, or
// nullopt when a variable is absent.
LoggingSetup logging_setup_from(std::optional<std::string_view> filter_value,
                                std::optional<std::string_view> no_color_value);

// Reads the environment, prints the warning if any, and installs the process-wide
// subscriber. Only the first call in a process has an effect.
void init_logging_from_environment();

// Replaces the process-wide subscriber (tests).
void install_logging(std::optional<LogFilter> filter, bool colour);

// One log line without its trailing newline: time stamp, level, target, message and
// the fields as name=value. Line breaks inside the texts are escaped so that a record
// stays on one line.
std::string format_log_line(UtcInstant time, LogLevel level, std::string_view target,
                            std::string_view message, std::span<const LogField> fields, bool colour);

bool log_enabled(LogLevel level, std::string_view target);

// Writes one record if the installed filter enables it.
void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

}  // namespace vorelm
