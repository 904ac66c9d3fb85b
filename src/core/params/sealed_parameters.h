// Sealed parameters: a frozen deep copy of a builder's parameters with its signature.
// Expressions and conditions record the signature when they are compiled and refuse
// sealed parameters whose signature differs.
//
// The Python class `SealedParameters` holds an optional one of these (absent while
// uninitialised) and renders it with describe().
#pragma once

#include <string>

#include "params/parameters.h"
#include "params/signature.h"
#include "support/error.h"

namespace vorelm {

class SealedParameters {
 public:
  // Copies `parameters` deeply and computes the signature of the copy.
  static SealedParameters seal(const Parameters& parameters);

  // Exactly the given content, for stored forms: the signature is taken as read and
  // never recomputed.
  SealedParameters(Parameters internal, Signature signature)
      : internal_(std::move(internal)), signature_(signature) {}

  const Parameters& parameters() const { return internal_; }
  Signature signature() const { return signature_; }

  // Fails with "Invalid parameter signature; parameters could be corrupted" when
  // `compiled` (the signature an expression was compiled with) differs from this one.
  Result<void> check_signature(Signature compiled) const;

  // "SealedParameters { internal: <parameters>, signature: <HEX> }", for people.
  std::string describe() const;

 private:
  Parameters internal_;
  Signature signature_;
};

}  // namespace vorelm
