// The structural description of a stored value turned into MessagePack bytes or JSON
// text. Both adapters follow one table of forms; they differ only where the formats do
// (a unit record is an empty array in MessagePack and null in JSON).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_writer.h"
#include "codec/msgpack_writer.h"
#include "types/value_writer.h"

namespace vorelm::persist {

// Counts container nesting as a reader would (the outermost container is level 1), so a
// caller can refuse to hand out a document that its own reader would reject.
class DepthTracker {
 public:
  void enter() {
    ++depth_;
    if (depth_ > max_depth_) max_depth_ = depth_;
  }
  void leave() { --depth_; }
  std::size_t max_depth() const { return max_depth_; }

 private:
  std::size_t depth_ = 0;
  std::size_t max_depth_ = 0;
};

// Records as maps keyed by field name, unions as names or one-entry maps, unit records
// as empty arrays, integers and lengths in their shortest forms.
class MsgpackValueWriter final : public types::ValueWriter {
 public:
  void null() override { out_.write_nil(); }
  void unit_record() override;
  void boolean(bool value) override { out_.write_bool(value); }
  void unsigned_integer(std::uint64_t value) override { out_.write_uint(value); }
  void signed_integer(std::int64_t value) override { out_.write_int(value); }
  void text(std::string_view value) override { out_.write_str(value); }
  void begin_sequence(std::size_t count) override;
  void end_sequence() override { depth_.leave(); }
  void begin_map(std::size_t count) override;
  void end_map() override { depth_.leave(); }
  void begin_record(std::size_t field_count) override;
  void field(std::string_view name) override { out_.write_str(name); }
  void end_record() override { depth_.leave(); }
  void unit_variant(std::string_view name) override { out_.write_str(name); }
  void begin_variant(std::string_view name) override;
  void end_variant() override { depth_.leave(); }

  std::size_t max_depth() const { return depth_.max_depth(); }
  std::string take() { return out_.take(); }

 private:
  MsgpackWriter out_;
  DepthTracker depth_;
};

// The same forms as JSON text on one line; a unit record is null.
class JsonValueWriter final : public types::ValueWriter {
 public:
  void null() override;
  void unit_record() override { null(); }
  void boolean(bool value) override;
  void unsigned_integer(std::uint64_t value) override;
  void signed_integer(std::int64_t value) override;
  void text(std::string_view value) override;
  void begin_sequence(std::size_t count) override;
  void end_sequence() override;
  void begin_map(std::size_t count) override;
  void end_map() override;
  void begin_record(std::size_t field_count) override;
  void field(std::string_view name) override { out_.key(name); }
  void end_record() override;
  void unit_variant(std::string_view name) override { out_.write_string(name); }
  void begin_variant(std::string_view name) override;
  void end_variant() override;

  std::size_t max_depth() const { return depth_.max_depth(); }
  std::string take() { return out_.take(); }

 private:
  // A map's keys arrive as text values: the first value of a map and the value after
  // each entry are keys.
  struct Scope {
    bool is_map = false;
    bool expect_key = false;
  };
  void before_scalar();
  void after_value();
  void open(bool is_map);
  void close();

  JsonWriter out_;
  DepthTracker depth_;
  std::vector<Scope> scopes_;
};

}  // namespace vorelm::persist
