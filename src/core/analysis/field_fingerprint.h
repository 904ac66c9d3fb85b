// What the fields of a compiled tree mean in the registry it was checked against.
//
// A resolved field holds positions (a metric's place in its protocol's list, a token's
// place in a whitelist), and the signature covers the start date and the custom functions
// only. Parameters whose registry lists the same names in another order (tokens of
// add_common swapped, a pool's tokens reversed, a description that gained a metric at
// its top) would therefore pass the signature check and have the same positions read
// other data. The fingerprint hashes the key text of every field the tree reads (the
// custom functions' bodies included, in the order the walk meets them), which is what
// the caller supplies data under; parameters that give any of them another key are
// refused.
#pragma once

#include <cstdint>
#include <optional>

#include "language/syntax_tree.h"
#include "support/error.h"

namespace vorelm {

class SealedParameters;

struct FieldFingerprint {
  std::uint64_t value = 0;

  bool operator==(const FieldFingerprint&) const = default;
};

// Absent when the tree reads no registry field (nothing there can change meaning).
// Fails when a field's key cannot be composed with these parameters.
Result<std::optional<FieldFingerprint>> field_fingerprint(const NumExpr& tree, const SealedParameters& parameters);
Result<std::optional<FieldFingerprint>> field_fingerprint(const BoolExpr& tree, const SealedParameters& parameters);

// Whether `parameters` give the tree's fields the keys they had when `expected` was
// taken. Nothing to check when `expected` is absent: the tree reads no registry field,
// or it was stored by a version that kept no fingerprint.
Result<void> check_field_fingerprint(const NumExpr& tree, const std::optional<FieldFingerprint>& expected,
                                     const SealedParameters& parameters);
Result<void> check_field_fingerprint(const BoolExpr& tree, const std::optional<FieldFingerprint>& expected,
                                     const SealedParameters& parameters);

}  // namespace vorelm
