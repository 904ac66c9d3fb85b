// Library errors as values.
//
// Every fallible operation returns Result<T>. An Error is a chain of links: the
// outermost message first, then the causes that were wrapped by context() on the way
// up. A link is either a message or a foreign error (a Python exception captured by
// the Python layer); the core never looks inside a foreign error, it only renders it.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error_help.h"

namespace vorelm {

// An error raised outside the core (a Python exception) carried through it.
class ForeignError {
 public:
  virtual ~ForeignError() = default;
  // "QualifiedTypeName: str()" as shown in a cause list.
  virtual std::string describe() const = 0;
};

class Error {
 public:
  explicit Error(std::string message);
  explicit Error(std::shared_ptr<const ForeignError> foreign);

  // Wraps this error as the cause of a new error with `message`.
  [[nodiscard]] Error context(std::string message) &&;
  [[nodiscard]] Error context(std::string message) const&;

  // Attaches help for the user; the texts are not changed by it.
  [[nodiscard]] Error with_help(ErrorHelp help) &&;
  // Takes over the help of `other`, for an error rebuilt from another's message.
  [[nodiscard]] Error with_help_of(const Error& other) &&;
  // Every help item of every link, outermost link first.
  std::vector<const ErrorHelp*> help() const;

  // The outermost message (for a foreign link, its description).
  std::string message() const;
  // The wrapped foreign error when this error is exactly one foreign link.
  const std::shared_ptr<const ForeignError>& foreign() const { return links_.front().foreign; }
  bool has_causes() const { return links_.size() > 1; }
  // Causes, innermost last, rendered one per entry.
  std::vector<std::string> causes() const;

  // The full text: message, and when there are causes a blank line, "Caused by:"
  // and the causes (indented by four spaces for one, numbered for several).
  std::string full_text() const;

 private:
  struct Link {
    std::string message;
    std::shared_ptr<const ForeignError> foreign;
    std::vector<ErrorHelp> help;
    std::string text() const { return foreign ? foreign->describe() : message; }
  };
  std::vector<Link> links_;  // outermost first
};

template <class T>
using Result = std::expected<T, Error>;

using Unexpected = std::unexpected<Error>;

// Shorthand for `return fail("message");` in any function returning Result<T>.
inline Unexpected fail(std::string message) { return Unexpected(Error(std::move(message))); }

// Broken internal invariant. Thrown, never returned: the Python frame turns it into
// the module's internal-failure exception, ending only the current call. Never use it
// for bad input.
class InternalFailure : public std::exception {
 public:
  explicit InternalFailure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] void internal_failure(std::string message);

#define VORELM_CAT_INNER(a, b) a##b
#define VORELM_CAT(a, b) VORELM_CAT_INNER(a, b)

// VORELM_TRY(expr): evaluates a Result; on error returns it from the enclosing
// function, otherwise yields the value (a GNU statement expression, supported by
// g++ and clang). Works for Result<void> too.
#define VORELM_TRY(expr)                                                        \
  ({                                                                            \
    auto&& VORELM_CAT(vorelm_try_, __LINE__) = (expr);                          \
    if (!VORELM_CAT(vorelm_try_, __LINE__))                                     \
      return ::vorelm::Unexpected(std::move(VORELM_CAT(vorelm_try_, __LINE__)).error()); \
    std::move(VORELM_CAT(vorelm_try_, __LINE__)).value();                       \
  })

// VORELM_TRY_CONTEXT(expr, message): as VORELM_TRY, but an error is wrapped with
// `message` (evaluated only on failure) before it is returned.
#define VORELM_TRY_CONTEXT(expr, message)                                       \
  ({                                                                            \
    auto&& VORELM_CAT(vorelm_try_, __LINE__) = (expr);                          \
    if (!VORELM_CAT(vorelm_try_, __LINE__))                                     \
      return ::vorelm::Unexpected(                                              \
          std::move(VORELM_CAT(vorelm_try_, __LINE__)).error().context(message)); \
    std::move(VORELM_CAT(vorelm_try_, __LINE__)).value();                       \
  })

// VORELM_TRY_HELP(expr, help): as VORELM_TRY, but an error gets `help` (evaluated only
// on failure) attached before it is returned.
#define VORELM_TRY_HELP(expr, help)                                             \
  ({                                                                            \
    auto&& VORELM_CAT(vorelm_try_, __LINE__) = (expr);                          \
    if (!VORELM_CAT(vorelm_try_, __LINE__))                                     \
      return ::vorelm::Unexpected(                                              \
          std::move(VORELM_CAT(vorelm_try_, __LINE__)).error().with_help(help)); \
    std::move(VORELM_CAT(vorelm_try_, __LINE__)).value();                       \
  })

}  // namespace vorelm
