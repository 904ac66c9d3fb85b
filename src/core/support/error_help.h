// Help for the user about an error, as data: computed in the core where the error arises
// (which name failed and what was declared instead, where in the text, which slip of
// writing) and worded by the Python layer as exception notes. The error's message is
// never changed by it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorelm {

// What kind of name failed to resolve; the Python layer words each.
enum class NameKind { Field, Symbol, Agent, Protocol, Function, Option, MetricFunction };

// A slip of writing the language has another way for.
enum class SlipKind {
  DoubleEquals,            // "a == b" where the language writes "a = b"
  NotEquals,               // "a != b": the language writes "NOT (a = b)"
  ComparisonInExpression,  // "a < b" compiled as an Expression: a comparison is a Condition
  MixedCaseKeyword,        // "Or", "aNd": keywords are all capitals or all lower case
};

struct ErrorHelp {
  // A name that matched nothing: the name as written and every declared name of its kind.
  struct UnknownName {
    NameKind kind;
    std::string name;
    std::vector<std::string> declared;
  };
  // The byte offset of the fault in the text being compiled.
  struct TextOffset {
    std::size_t offset;
  };
  // The text being compiled; attached by whoever compiled it, so that an offset can be
  // shown in its line.
  struct SourceText {
    std::string text;
  };
  struct Slip {
    SlipKind kind;
    std::string written;  // the offending word or operator as written
  };
  // Help already worded by the layer that met the caller's data (which dtype was given
  // and the line that converts it): only that layer can describe the caller's objects.
  struct Note {
    std::string text;
  };
  using Variant = std::variant<UnknownName, TextOffset, SourceText, Slip, Note>;

  ErrorHelp(UnknownName alt) : value(std::move(alt)) {}
  ErrorHelp(TextOffset alt) : value(alt) {}
  ErrorHelp(SourceText alt) : value(std::move(alt)) {}
  ErrorHelp(Slip alt) : value(std::move(alt)) {}
  ErrorHelp(Note alt) : value(std::move(alt)) {}

  Variant value;
};

// The declared names closest to `name` by edit distance (case folded), best first: at
// most `limit`, and only those close enough to be a plausible typo.
std::vector<std::string> closest_names(std::string_view name, const std::vector<std::string>& declared,
                                       std::size_t limit = 3);

}  // namespace vorelm
