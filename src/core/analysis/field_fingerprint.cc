/*
 * Hashes, through SipHashSink, the registry key text of each field occurrence a tree reads, in the
 * order the collector met them. It also compares that hash with a stored one. Both operations run
 * a fresh collector over the tree, so the two agree only if the walk order and the keys are the
 * same.
 */
#include "analysis/field_fingerprint.h"

#include "analysis/collect_simulator_fields.h"
#include "codec/siphash_sink.h"
#include "params/sealed_parameters.h"

namespace vorelm {

namespace {

Error registry_mismatch_error() {
  return Error(
      "Invalid parameter registry; the compiled fields name other data in these parameters (their agents, "
      "protocols, tokens or metrics differ from the ones it was compiled with)");
}

template <class Tree>
Result<std::optional<FieldFingerprint>> fingerprint_of(const Tree& tree, const SealedParameters& parameters) {
  CollectSimulatorFields collector(parameters.parameters());
  collector.collect(tree);
  // Global fields are never occurrences, so a tree that reads only the current or last-update time
  // gets no fingerprint either.
  if (collector.occurrences().empty()) return std::optional<FieldFingerprint>();
  const SimulatorRegistry& registry = parameters.parameters().registry();
  SipHashSink sink;
  // Every occurrence is hashed, repeats included, so reading one field twice writes its text
  // twice, and the order of reads is part of the value.
  for (const SimulationField* field : collector.occurrences()) {
    sink.write_text(VORELM_TRY(registry.field_name(*field)));
  }
  return std::optional<FieldFingerprint>(FieldFingerprint{sink.finish()});
}

template <class Tree>
Result<void> check_fingerprint(const Tree& tree, const std::optional<FieldFingerprint>& expected,
                               const SealedParameters& parameters) {
  if (!expected) return {};
  // A key that cannot be composed is returned as its own error. Only a successful but different
  // hash, or a tree that now reads no fields, gives the registry mismatch error.
  if (VORELM_TRY(fingerprint_of(tree, parameters)) != expected) return Unexpected(registry_mismatch_error());
  return {};
}

}  // namespace

Result<std::optional<FieldFingerprint>> field_fingerprint(const NumExpr& tree, const SealedParameters& parameters) {
  return fingerprint_of(tree, parameters);
}

Result<std::optional<FieldFingerprint>> field_fingerprint(const BoolExpr& tree, const SealedParameters& parameters) {
  return fingerprint_of(tree, parameters);
}

Result<void> check_field_fingerprint(const NumExpr& tree, const std::optional<FieldFingerprint>& expected,
                                     const SealedParameters& parameters) {
  return check_fingerprint(tree, expected, parameters);
}

Result<void> check_field_fingerprint(const BoolExpr& tree, const std::optional<FieldFingerprint>& expected,
                                     const SealedParameters& parameters) {
  return check_fingerprint(tree, expected, parameters);
}

}  // namespace vorelm
