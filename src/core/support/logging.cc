/*
 * Parses a log filter string, decides per target and level whether an event is enabled, and writes
 * one formatted line per event to stdout. One process-wide Subscriber, guarded by its mutex, holds
 * the filter and the colour choice. install_logging sets it, and init_logging_from_environment
 * does so only when nothing was installed yet. Without a filter, log_enabled is false and
 * log_event writes nothing. Invalid UTF-8 or a parse failure in the environment value only
 * produces a warning on stderr and leaves the filter unset.
 */
#include "support/logging.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace vorelm {

namespace {

// Indexed by LogLevel's numeric value: parse_level casts the position it finds here back to
// LogLevel, so this order must match the enum.
constexpr std::string_view kLevelNames[] = {"off", "error", "warn", "info", "debug", "trace"};

std::string too_many_equals_message() { return "too many '=' in filter directive, expected 0 or 1"; }
std::string empty_part_message() { return "string must not be empty"; }
std::string invalid_level_message(std::string_view text) {
  return "invalid level '" + std::string(text) + "', expected one of off, error, warn, info, debug, trace";
}
std::string span_filter_message() { return "span and field filters are not supported"; }
std::string not_unicode_reason() { return "the value is not valid UTF-8"; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches a level name case-insensitively over ASCII, so "WARN" and "Warn" both give the level at
// index 2.
std::optional<LogLevel> parse_level(std::string_view text) {
  for (size_t i = 0; i < std::size(kLevelNames); ++i) {
    std::string_view name = kLevelNames[i];
    if (name.size() != text.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = ascii_lower(text[k]) == name[k];
    if (same) return static_cast<LogLevel>(i);
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The lead byte gives the number of continuation bytes, and each continuation must have the form
// 10xxxxxx. The decoded code point must not be overlong (below kMinimum for its length), above
// U+10FFFF, or a surrogate.
bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // s.size() - i counts the lead byte as well, so <= rejects a sequence cut short at the end of
    // the text.
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      code = (code << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Escapes line breaks so that one record is one line.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
}

UtcInstant now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return UtcInstant{static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

struct Subscriber {
  std::mutex mutex;
  std::optional<LogFilter> filter;
  bool colour = true;
  bool initialised = false;
};

Subscriber& subscriber() {
  static Subscriber instance;
  return instance;
}

}  // namespace

// Splits on commas and skips empty items, as in "a,,b" or after a trailing comma. A bare level
// sets the default, a bare target gets Trace, and target=level adds a directive. The loop runs
// while start is at most the size so that the last item is read, and it stops once start passes
// the end.
Result<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;

    size_t equals = item.find('=');
    // Rejects an item with a second '='.
    if (equals != std::string_view::npos && item.find('=', equals + 1) != std::string_view::npos) {
      return fail(too_many_equals_message());
    }
    std::string_view target = equals == std::string_view::npos ? item : trim(item.substr(0, equals));
    std::optional<LogLevel> level;
    if (equals == std::string_view::npos) {
      level = parse_level(item);
      if (level) {
        filter.default_level_ = *level;
        continue;
      }
      level = LogLevel::Trace;  // a bare target enables everything below it
    } else {
      std::string_view level_text = trim(item.substr(equals + 1));
      if (target.empty() || level_text.empty()) return fail(empty_part_message());
      level = parse_level(level_text);
      if (!level) return fail(invalid_level_message(level_text));
    }
    if (target.find_first_of("[]{}") != std::string_view::npos) return fail(span_filter_message());
    filter.directives_.push_back(Directive{std::string(target), *level});
  }
  // max_level_ is the highest level allowed by the default or by any directive, so
  // "warn,net=debug" gives Debug.
  filter.max_level_ = filter.default_level_;
  for (const Directive& d : filter.directives_) {
    if (d.level > filter.max_level_) filter.max_level_ = d.level;
  }
  return filter;
}

// Matching is by prefix, so directive "net" also covers "network". The >= lets a later directive
// with the same target replace an earlier one, so "net=info,net=trace" gives Trace.
LogLevel LogFilter::level_for(std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    // Longest match wins; among equal targets the later directive does.
    if (target.starts_with(d.target) && (best == nullptr || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  return best ? best->level : default_level_;
}

LoggingSetup logging_setup_from(std::optional<std::string_view> filter_value,
                                std::optional<std::string_view> no_color_value) {
  LoggingSetup setup;
  // Colour is off only when the no-colour value is present, non-empty and valid UTF-8; an empty
  // value leaves colour on.
  setup.colour = !(no_color_value && !no_color_value->empty() && is_valid_utf8(*no_color_value));
  if (!filter_value) return setup;
  std::string name = kLogFilterVariable;
  if (!is_valid_utf8(*filter_value)) {
    setup.warning = "Ignoring `" + name + "`: " + not_unicode_reason();
    return setup;
  }
  Result<LogFilter> parsed = LogFilter::parse(*filter_value);
  if (!parsed) {
    setup.warning = "Ignoring `" + name + "=" + std::string(*filter_value) + "`: " + parsed.error().full_text();
    return setup;
  }
  setup.filter = std::move(*parsed);
  return setup;
}

void install_logging(std::optional<LogFilter> filter, bool colour) {
  Subscriber& s = subscriber();
  std::lock_guard lock(s.mutex);
  s.filter = std::move(filter);
  s.colour = colour;
  s.initialised = true;
}

// Does nothing once logging has been installed, by this function or by install_logging, so an
// explicit setup wins over the environment.
void init_logging_from_environment() {
  Subscriber& s = subscriber();
  {
    std::lock_guard lock(s.mutex);
    if (s.initialised) return;
  }
  auto read = [](const char* name) -> std::optional<std::string_view> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
  };
  LoggingSetup setup = logging_setup_from(read(kLogFilterVariable), read(kNoColorVariable));
  if (setup.warning) {
    std::string line = *setup.warning + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  install_logging(std::move(setup.filter), setup.colour);
}

std::string format_log_line(UtcInstant time, LogLevel level, std::string_view target,
                            std::string_view message, std::span<const LogField> fields, bool colour) {
  static constexpr std::string_view kLabels[] = {"  OFF", "ERROR", " WARN", " INFO", "DEBUG", "TRACE"};
  static constexpr std::string_view kColours[] = {"", "\x1b[31m", "\x1b[33m", "\x1b[32m", "\x1b[34m", "\x1b[35m"};
  constexpr std::string_view kDim = "\x1b[2m";
  constexpr std::string_view kItalic = "\x1b[3m";
  constexpr std::string_view kReset = "\x1b[0m";
  // A level outside the tables falls back to index 0, so the label and colour arrays are never
  // read past their end.
  auto index = static_cast<size_t>(level);
  if (index >= std::size(kLabels)) index = 0;

  std::string out;
  out.reserve(64 + target.size() + message.size());
  if (colour) out += kDim;
  // Writes the timestamp with six fractional digits, then the five-character label, the escaped
  // target and a colon, the message, and name=value fields. With colour on, each part is wrapped
  // in an escape sequence followed by a reset.
  out += format_rfc3339(time, 6);
  if (colour) out += kReset;
  out += ' ';
  if (colour) out += kColours[index];
  out += kLabels[index];
  if (colour) out += kReset;
  out += ' ';
  if (colour) out += kDim;
  append_escaped(out, target);
  out += ':';
  if (colour) out += kReset;
  out += ' ';
  append_escaped(out, message);
  for (const LogField& field : fields) {
    out += ' ';
    if (colour) out += kItalic;
    append_escaped(out, field.name);
    if (colour) out += kReset;
    if (colour) out += kDim;
    out += '=';
    if (colour) out += kReset;
    append_escaped(out, field.value);
  }
  return out;
}

bool log_enabled(LogLevel level, std::string_view target) {
  Subscriber& s = subscriber();
  std::lock_guard lock(s.mutex);
  return s.filter && s.filter->enabled(level, target);
}

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) {
  Subscriber& s = subscriber();
  std::lock_guard lock(s.mutex);
  // The filter check, formatting and write all run under the subscriber lock, so lines from
  // different threads are never mixed.
  if (!s.filter || !s.filter->enabled(level, target)) return;
  std::string line = format_log_line(now(), level, target, message,
                                     std::span<const LogField>(fields.begin(), fields.size()), s.colour);
  // Escaping in format_log_line makes this newline the record's only line break.
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vorelm
