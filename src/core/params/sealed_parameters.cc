/*
 * Seals a builder by copying it and signing the copy, compares a compiled signature with the
 * stored one, and renders both for people.
 */
#include "params/sealed_parameters.h"

namespace vorelm {

namespace {

Error invalid_signature_error() { return Error("Invalid parameter signature; parameters could be corrupted"); }

}  // namespace

SealedParameters SealedParameters::seal(const Parameters& parameters) {
  // The signature is computed from the copy itself, so it matches exactly the content that is
  // stored.
  Parameters copy(parameters);
  const Signature signature = compute_signature(copy);
  return SealedParameters(std::move(copy), signature);
}

Result<void> SealedParameters::check_signature(Signature compiled) const {
  if (compiled != signature_) return Unexpected(invalid_signature_error());
  return {};
}

std::string SealedParameters::describe() const {
  return "SealedParameters { internal: " + internal_.describe() + ", signature: " + signature_.hex() + " }";
}

}  // namespace vorelm
