// Simulator fields and the parsers that make them.
//
// A field is a small immutable value naming one series of the simulation (a metric and
// its bound options). Fields are shared by reference counting through DynField; each
// field kind is made by exactly one parser kind, and only that parser kind can write its
// key text.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "fields/field_errors.h"
#include "support/error.h"
#include "types/hash_sink.h"
#include "types/value_writer.h"

namespace vorelm {

// The parts and options of an identifier (defined by the language front end).
struct ComposedIdentifier;

class Field {
 public:
  virtual ~Field() = default;

  // A debugging text; not part of any contract.
  virtual std::string describe() const = 0;
  virtual std::unique_ptr<Field> clone() const = 0;
  // Identifies the concrete kind; down-casting compares it.
  virtual const std::type_info& type_identity() const = 0;
  // Writes the payload only; the caller writes the type name around it.
  virtual void serialise(types::ValueWriter& out) const = 0;
  // Same concrete kind and equal payload.
  virtual bool equals(const Field& other) const = 0;
  // Feeds the payload, consistent with equals, with nothing that marks the kind.
  virtual void hash(types::HashSink& sink) const = 0;
  // The kind's fixed name, the tag of the stored forms ("ConfigField", ...).
  virtual std::string_view type_name() const = 0;

  // The field as its concrete kind, or null when it is of another kind.
  template <class T>
  const T* as() const {
    return type_identity() == typeid(T) ? static_cast<const T*>(this) : nullptr;
  }
};

// Implements the kind-generic operations of a field kind. `Derived` supplies
// `static constexpr std::string_view kTypeName`, `operator==`, describe, serialise and
// hash.
template <class Derived>
class FieldBase : public Field {
 public:
  std::unique_ptr<Field> clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  const std::type_info& type_identity() const override { return typeid(Derived); }
  bool equals(const Field& other) const override {
    const Derived* that = other.as<Derived>();
    return that != nullptr && static_cast<const Derived&>(*this) == *that;
  }
  std::string_view type_name() const override { return Derived::kTypeName; }
};

// A shared, immutable handle to a field of any kind; never null. Copies share the field.
class DynField {
 public:
  // `field` must not be null (a null field is an internal failure).
  explicit DynField(std::shared_ptr<const Field> field);

  template <class F, class... Args>
  static DynField make(Args&&... args) {
    return DynField(std::make_shared<const F>(std::forward<Args>(args)...));
  }

  const Field& get() const { return *field_; }
  const Field& operator*() const { return *field_; }
  const Field* operator->() const { return field_.get(); }
  const std::shared_ptr<const Field>& shared() const { return field_; }

  template <class T>
  const T* as() const {
    return field_->as<T>();
  }
  std::string_view type_name() const { return field_->type_name(); }
  std::string describe() const { return field_->describe(); }

  // Kind first, then payload.
  bool operator==(const DynField& other) const;
  // Payload only (the stored signature bytes depend on it).
  void hash_into(types::HashSink& sink) const { field_->hash(sink); }
  // Externally tagged: a map of one entry, type name → payload.
  void serialise(types::ValueWriter& out) const;

 private:
  std::shared_ptr<const Field> field_;
};

class FieldParser {
 public:
  virtual ~FieldParser() = default;

  virtual const std::type_info& type_identity() const = 0;
  virtual std::unique_ptr<FieldParser> clone() const = 0;
  virtual std::string describe() const = 0;
  // Writes the parser's payload only; the caller writes the type name around it.
  virtual void serialise(types::ValueWriter& out) const = 0;
  // Resolves `metric` (the last of the identifier's parts) with the identifier's options.
  virtual Result<DynField> parse(std::string_view metric, const ComposedIdentifier& identifier) const = 0;
  // Appends the key text of `field`, which must have been made by a parser of this kind
  // (any other kind is an internal failure). Appending to a string cannot fail, so
  // there is no error path.
  virtual void write_key(const Field& field, std::string& out) const = 0;
  // The kind's fixed name, the tag of the stored forms ("ConfigFieldParser", ...).
  virtual std::string_view type_name() const = 0;
  // Whether `field` is one this parser could have made: its kind, and every position it
  // holds (metric index, option count, whitelist position) inside this parser's lists.
  // Stored forms are outside input, and write_key indexes with those positions.
  virtual Result<void> check_field(const Field& field) const = 0;

  std::string key(const Field& field) const;
  std::string key(const DynField& field) const { return key(field.get()); }

  template <class T>
  const T* as() const {
    return type_identity() == typeid(T) ? static_cast<const T*>(this) : nullptr;
  }
  template <class T>
  T* as() {
    return type_identity() == typeid(T) ? static_cast<T*>(this) : nullptr;
  }

 protected:
  // Down-casts a field given to write_key; a field of another kind means the parser
  // and the field came from different registry slots, which cannot happen.
  template <class F>
  static const F& field_of_kind(const Field& field, std::string_view failure_message) {
    const F* typed = field.as<F>();
    if (typed == nullptr) internal_failure(std::string(failure_message));
    return *typed;
  }
  // `field` as kind F for check_field, or the error that this parser cannot have made it.
  template <class F>
  Result<const F*> stored_field_of_kind(const Field& field) const {
    const F* typed = field.as<F>();
    if (typed == nullptr) return Unexpected(stored_field_kind_error(field.type_name(), type_name()));
    return typed;
  }
};

// Implements the kind-generic operations of a parser kind. `Derived` supplies
// `static constexpr std::string_view kTypeName` and is copyable.
template <class Derived>
class FieldParserBase : public FieldParser {
 public:
  const std::type_info& type_identity() const override { return typeid(Derived); }
  std::unique_ptr<FieldParser> clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  std::string_view type_name() const override { return Derived::kTypeName; }
};

// Writes a parser externally tagged: a map of one entry, type name → payload.
void serialise_tagged(const FieldParser& parser, types::ValueWriter& out);

}  // namespace vorelm

template <>
struct std::hash<vorelm::DynField> {
  std::size_t operator()(const vorelm::DynField& field) const noexcept {
    return vorelm::types::in_process_hash(field);
  }
};
