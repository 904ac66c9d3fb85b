// A built-in function named in a syntax tree, resolved ahead of evaluation.
#pragma once

#include <cstdint>

namespace vorelm {

// The built-in function that a name (with its argument count) stands for, chosen when
// the tree is checked or read back: an index into the evaluator's catalogue of built-ins,
// so that evaluation looks no name up. Unresolved for a custom function and in a tree
// not yet checked. Derived from the name, so, like SourceOffset, not part of the value.
struct BuiltinRef {
  static constexpr std::uint16_t kUnresolved = 0xFFFF;
  std::uint16_t id = kUnresolved;

  bool resolved() const { return id != kUnresolved; }
  friend bool operator==(const BuiltinRef&, const BuiltinRef&) { return true; }
};

}  // namespace vorelm
