/*
 * Holds a document value as a variant of data plus its source origin, with one representation per
 * integer: the constructor stores any non-negative signed value as unsigned. The typed getters
 * rely on that rule. The size helpers recurse through arrays and maps, counting both keys and
 * values, to measure node count, nesting height and approximate memory.
 */
#include "codec/doc_value.h"

#include <algorithm>
#include <limits>

namespace vorelm {

DocValue::DocValue(Data data, DocOrigin origin) : data_(std::move(data)), origin_(origin) {
  // Keep the one-representation rule for integers however the value was built.
  if (const auto* i = std::get_if<std::int64_t>(&data_); i && *i >= 0) {
    // For example, 5 is stored as uint64 5 and -5 stays int64. This way the getters and equality
    // never see the same number in two forms.
    data_ = static_cast<std::uint64_t>(*i);
  }
}

DocValue DocValue::integer(std::int64_t v) { return DocValue(Data(v)); }

DocValue DocValue::map(DocMap entries) { return DocValue(Data(std::move(entries))); }

std::optional<std::uint64_t> DocValue::to_u64() const {
  // After normalization a signed value is always negative, so only the unsigned alternative can
  // convert.
  if (const auto* u = get_if<std::uint64_t>()) return *u;
  return std::nullopt;
}

std::optional<std::int64_t> DocValue::to_i64() const {
  if (const auto* i = get_if<std::int64_t>()) return *i;
  if (const auto* u = get_if<std::uint64_t>()) {
    // Unsigned values up to INT64_MAX convert; 2^63 and above give nullopt.
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*u);
    }
  }
  return std::nullopt;
}

std::size_t doc_node_count(const DocValue& value) {
  // The node itself counts once. For example, the map {a: [1, 2]} gives 1 + 1 for the key + 3 for
  // the array = 5.
  std::size_t count = 1;
  if (const auto* items = value.as_array()) {
    for (const auto& item : *items) count += doc_node_count(item);
  } else if (const auto* entries = value.as_map()) {
    for (const auto& entry : *entries) count += doc_node_count(entry.key) + doc_node_count(entry.value);
  }
  return count;
}

std::size_t doc_height(const DocValue& value) {
  std::size_t inner = 0;
  if (const auto* items = value.as_array()) {
    for (const auto& item : *items) inner = std::max(inner, doc_height(item));
  } else if (const auto* entries = value.as_map()) {
    for (const auto& entry : *entries) {
      inner = std::max({inner, doc_height(entry.key), doc_height(entry.value)});
    }
  } else {
    // Scalars have height 0, an empty array or map has 1, and [[1]] has 2.
    return 0;
  }
  return inner + 1;
}

std::size_t doc_bytes(const DocValue& value) {
  // Each node adds the size of a DocValue plus its own payload bytes; container allocation
  // overhead is not counted.
  std::size_t bytes = sizeof(DocValue);
  if (const auto* text = value.as_string()) {
    bytes += text->size();
  } else if (const auto* binary = value.get_if<DocBinary>()) {
    bytes += binary->bytes.size();
  } else if (const auto* extension = value.get_if<DocExtension>()) {
    bytes += extension->data.size();
  } else if (const auto* items = value.as_array()) {
    for (const auto& item : *items) bytes += doc_bytes(item);
  } else if (const auto* entries = value.as_map()) {
    for (const auto& entry : *entries) bytes += doc_bytes(entry.key) + doc_bytes(entry.value);
  }
  return bytes;
}

}  // namespace vorelm
