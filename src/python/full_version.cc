// The build values arrive as compile definitions captured when the build is
// configured; each has a fallback taken from the compiler itself so that the module
// also builds outside that configuration.
#include "full_version.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "frame.h"
#include "support/time.h"

#ifndef VORELM_VERSION
#error "VORELM_VERSION is defined by the build, from the version in pyproject.toml"
#endif
#ifndef VORELM_BUILD_TIME
// An empty build time fails parse_build_time, so build_time_text falls back to the compiler's own
// date and time.
#define VORELM_BUILD_TIME ""
#endif
#ifndef VORELM_GIT_SHA
#define VORELM_GIT_SHA "0000000000000000000000000000000000000000"
#endif
#ifndef VORELM_GIT_BRANCH
#define VORELM_GIT_BRANCH "unknown"
#endif
#ifndef VORELM_GIT_DESCRIBE
#define VORELM_GIT_DESCRIBE "unknown"
#endif
#ifndef VORELM_GIT_COMMIT_DAYS
// With both commit values at zero, commit_time_text reports the Unix epoch.
#define VORELM_GIT_COMMIT_DAYS 0
#endif
#ifndef VORELM_GIT_COMMIT_SECONDS_OF_DAY
#define VORELM_GIT_COMMIT_SECONDS_OF_DAY 0
#endif
#ifndef VORELM_COMPILER_NAME
#if defined(__clang__)
#define VORELM_COMPILER_NAME "clang++"
#else
#define VORELM_COMPILER_NAME "g++"
#endif
#endif
#ifndef VORELM_COMPILER_VERSION
#if defined(__clang__)
#define VORELM_COMPILER_VERSION __clang_version__
#else
// Stringizing goes through two macro levels so that the GCC version numbers expand before they are
// turned into text.
#define VORELM_STRINGIFY_INNER(x) #x
#define VORELM_STRINGIFY(x) VORELM_STRINGIFY_INNER(x)
#define VORELM_COMPILER_VERSION \
  VORELM_STRINGIFY(__GNUC__) "." VORELM_STRINGIFY(__GNUC_MINOR__) "." VORELM_STRINGIFY(__GNUC_PATCHLEVEL__)
#endif
#endif
#ifndef VORELM_TARGET
#if defined(__x86_64__) && defined(__linux__)
#define VORELM_TARGET "x86_64-linux-gnu"
#elif defined(__aarch64__) && defined(__linux__)
#define VORELM_TARGET "aarch64-linux-gnu"
#else
#define VORELM_TARGET "unknown"
#endif
#endif
#ifndef VORELM_PROFILE
#if defined(__OPTIMIZE__)
#define VORELM_PROFILE "release"
#else
#define VORELM_PROFILE "debug"
#endif
#endif
#ifndef VORELM_FEATURES
#define VORELM_FEATURES "default"
#endif

namespace vorelm {

namespace {

// Labels are padded with spaces to this width so that the values line up. A label of this length
// or longer gets no padding at all.
constexpr size_t kLabelWidth = 20;
// A build counts as a release only when the git description is exactly this name, then "-v", then
// the version.
constexpr std::string_view kCoreLibraryName = "vorelm_core";

void append_line(std::string& out, std::string_view label, std::string_view value) {
  out += '\n';
  out += label;
  if (label.size() < kLabelWidth) out.append(kLabelWidth - label.size(), ' ');
  out += value;
}

// Reads the configured "YYYY-MM-DDTHH:MM:SS[.fraction]Z" (any number of fraction
// digits).
std::optional<UtcInstant> parse_build_time(std::string_view text) {
  unsigned year, month, day, hour, minute, second;
  int consumed = 0;
  std::string copy(text);
  // The %n conversion records how many characters the fixed part used. %n is not counted in the
  // return value of 6, and its position is where the fraction and the 'Z' are looked for.
  if (std::sscanf(copy.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%n", &year, &month, &day, &hour, &minute, &second,
                  &consumed) != 6) {
    return std::nullopt;
  }
  uint32_t nanos = 0;
  size_t i = static_cast<size_t>(consumed);
  if (i < text.size() && text[i] == '.') {
    // The first fraction digit is worth 10^8 nanoseconds, so ".25" adds 2×10^8 + 5×10^7 =
    // 250000000. After nine digits the scale has fallen to zero, so any further digits are read
    // but add nothing.
    uint32_t scale = 100'000'000;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      nanos += static_cast<uint32_t>(text[i] - '0') * scale;
      scale /= 10;
    }
  }
  // Exactly one 'Z' must come right after the seconds or the fraction and end the text. Anything
  // else rejects the whole time.
  if (i + 1 != text.size() || text[i] != 'Z') return std::nullopt;
  return from_civil(CivilDateTime{static_cast<int32_t>(year), month, day, hour, minute, second, nanos});
}

// The compilation time of this file, for a build made without the configured values.
// The compiler's clock is taken as UTC.
std::optional<UtcInstant> compilation_time() {
  // Each month name takes three letters, so the offset found, divided by 3, plus 1, is the month
  // number. "Mar" is at offset 6, which gives 3.
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* date = __DATE__;  // "Mmm dd yyyy"
  const char* time = __TIME__;  // "hh:mm:ss"
  size_t month = kMonths.find(std::string_view(date, 3));
  unsigned day, year, hour, minute, second;
  // __DATE__ pads a one-digit day with a space, and %u skips that space.
  if (month == std::string_view::npos || std::sscanf(date + 3, "%u %u", &day, &year) != 2 ||
      std::sscanf(time, "%u:%u:%u", &hour, &minute, &second) != 3) {
    return std::nullopt;
  }
  return from_civil(CivilDateTime{static_cast<int32_t>(year), static_cast<uint32_t>(month / 3 + 1), day, hour,
                                  minute, second, 0});
}

std::string build_time_text() {
  std::optional<UtcInstant> time = parse_build_time(VORELM_BUILD_TIME);
  // The fallback order is the configured time, then this file's compilation time, then a default
  // UtcInstant when both fail.
  if (!time) time = compilation_time();
  return format_rfc3339(time.value_or(UtcInstant{}), 9);
}

std::string commit_time_text() {
  // The commit time arrives as whole days plus seconds within the day since the epoch. For
  // example, 2 days and 3600 seconds give 176400 seconds.
  int64_t seconds = static_cast<int64_t>(VORELM_GIT_COMMIT_DAYS) * 86'400 +
                    static_cast<int64_t>(VORELM_GIT_COMMIT_SECONDS_OF_DAY);
  return format_rfc3339(UtcInstant{seconds, 0}, 9);
}

// The release channel of the compiler that built this file.
std::string_view compiler_channel() {
  // Only the words "experimental" or "prerelease" in the compiler's version string change the
  // channel, and they are tested in that order.
  std::string_view version = __VERSION__;
  if (version.find("experimental") != std::string_view::npos) return "experimental";
  if (version.find("prerelease") != std::string_view::npos) return "prerelease";
  return "stable";
}

}  // namespace

std::string full_version_text() {
  std::string version = VORELM_VERSION;
  std::string_view description = VORELM_GIT_DESCRIBE;
  bool release = description == std::string(kCoreLibraryName) + "-v" + version;
  // The report opens with a rule of 61 dashes. Each append_line then starts a new line after it,
  // which adds the ten labelled lines.
  std::string out(61, '-');
  append_line(out, "Package semver:", "v" + version + (release ? " [release]" : " [development]"));
  append_line(out, "Build timestamp:", build_time_text());
  append_line(out, "Commit timestamp:", commit_time_text());
  append_line(out, "Commit branch:", VORELM_GIT_BRANCH);
  append_line(out, "Commit SHA:", VORELM_GIT_SHA);
  append_line(out, "Commit description:", description);
  // The label begins with the compiler's name, as in "clang++ version:".
  append_line(out, std::string(VORELM_COMPILER_NAME) + " version:",
              std::string(VORELM_COMPILER_VERSION) + " [" + std::string(compiler_channel()) + "]");
  append_line(out, "Target:", VORELM_TARGET);
  append_line(out, "Profile:", VORELM_PROFILE);
  append_line(out, "Features:", VORELM_FEATURES);
  return out;
}

PyObject* full_version_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature(text_signature(kFullVersionDoc));
  return run_frame([&]() -> Result<PyRef> {
    // The function takes no arguments, but binding still runs so that any argument passed raises
    // the interpreter's own TypeError.
    VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    PyRef text = new_text(full_version_text());
    // new_text returns null with the Python error set, and that error is fetched into the result.
    if (!text) return Unexpected(fetch_python_error());
    return text;
  });
}

}  // namespace vorelm
