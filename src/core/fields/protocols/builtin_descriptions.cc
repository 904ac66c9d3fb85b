#include "fields/protocols/builtin_descriptions.h"

#include <cstddef>
#include <utility>

namespace vorelm {

namespace {

// Every row sits at its enumerator's index, so an entry is found by indexing.
static_assert([] {
  for (std::size_t i = 0; i < kBuiltinProtocols.size(); ++i)
    if (static_cast<std::size_t>(kBuiltinProtocols[i].protocol) != i) return false;
  return true;
}());

Error builtin_failure(const BuiltinProtocolEntry& entry, Error cause) {
  return std::move(cause).context("Failed to parse " + std::string(entry.slug) + " metric name config");
}

Result<ProtocolParserConfig> read_builtin(const BuiltinProtocolEntry& entry) {
  auto description = read_description_yaml(*entry.description);
  if (!description) return Unexpected(builtin_failure(entry, std::move(description).error()));
  return description;
}

}  // namespace

Result<ProtocolParserConfig> builtin_description(BuiltinProtocol protocol) {
  // Thread-safe one-time initialisation; the texts never change, so neither does the
  // outcome of reading them.
  static const auto cache = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Result<ProtocolParserConfig>, sizeof...(I)>{read_builtin(kBuiltinProtocols[I])...};
  }(std::make_index_sequence<kBuiltinProtocols.size()>());
  return cache[static_cast<std::size_t>(protocol)];
}

}  // namespace vorelm
