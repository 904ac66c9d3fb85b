// The one description of a stored value. Every stored type writes itself once through
// this interface; the JSON and MessagePack writers turn the description into their own
// forms (records as maps keyed by field name, unions by alternative name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelm::types {

class ValueWriter {
 public:
  virtual ~ValueWriter() = default;

  // The unit value: an absent optional, the empty marker of a tuple (JSON null,
  // MessagePack nil).
  virtual void null() = 0;
  // A record without body (JSON null, MessagePack empty array).
  virtual void unit_record() = 0;
  virtual void boolean(bool value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  virtual void signed_integer(std::int64_t value) = 0;
  virtual void text(std::string_view value) = 0;

  // Vector, list, set or fixed tuple: `count` values follow.
  virtual void begin_sequence(std::size_t count) = 0;
  virtual void end_sequence() = 0;
  // Map: `count` pairs follow, each a key value then an entry value.
  virtual void begin_map(std::size_t count) = 0;
  virtual void end_map() = 0;
  // Record with named fields: `field_count` times field(name) then the field's value.
  virtual void begin_record(std::size_t field_count) = 0;
  virtual void field(std::string_view name) = 0;
  virtual void end_record() = 0;

  // Alternative without payload: its name alone.
  virtual void unit_variant(std::string_view name) = 0;
  // Alternative with payload (or an externally tagged polymorphic value): a map of one
  // entry, name → the one value written before end_variant (a record or a sequence for
  // payloads of several fields).
  virtual void begin_variant(std::string_view name) = 0;
  virtual void end_variant() = 0;
};

}  // namespace vorelm::types
