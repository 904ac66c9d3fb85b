// A pull reader over JSON text or MessagePack bytes: the typed readers of stored forms
// take one value at a time from the input, so nothing is built that they do not keep.
//
// A cursor reads a scalar whole and a container as its head, whose items then follow.
// Texts are views into the input where the input holds them as they are (always for
// MessagePack, for JSON strings without escapes). A mark names the place before a
// value; seeking back to it reads that value again, which lets a reader look ahead
// (count a container, find where a value ends) and come back. The grammar, the nesting
// limits, UTF-8 checks and the interruption polls are the cursor's: whatever reads
// through it is as safe as the generic document readers built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/doc_value.h"
#include "support/error.h"
#include "support/host_hooks.h"

namespace vorelm {

// The place before a value: where it starts and how many containers surround it.
struct CursorMark {
  std::size_t offset = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t depth = 0;
  bool key_due = false;  // JSON: a map's key is next
};

// A value as next() found it.
struct ValueHead {
  DocKind kind = DocKind::Null;
  std::uint8_t marker = 0;  // MessagePack: the byte that introduced the value
  bool flag = false;        // Bool
  bool ended = false;       // a container once closed
  bool first = true;        // JSON: no item of the container asked for yet
  std::int8_t extension_type = 0;
  // Int holds a negative integer, UInt any other (one representation, as in DocValue).
  union {
    std::uint64_t unsigned_value = 0;
    std::int64_t negative;
    double floating;
  };
  // String: the text; Binary and Extension: the bytes. Valid until the cursor reads on.
  std::string_view text;
  CursorMark start;
  // Where the value ends (see DocOrigin::end); for a container only once `ended`.
  SourcePosition end;
  // MessagePack: the items (a map's entries) of the container not yet read.
  std::uint64_t remaining = 0;

  bool is_container() const { return kind == DocKind::Array || kind == DocKind::Map; }
  bool is_integer() const { return kind == DocKind::Int || kind == DocKind::UInt; }
};

class ValueCursor {
 public:
  ValueCursor(std::string_view input, SourceFormat format) : input_(input), format_(format) {}
  virtual ~ValueCursor() = default;
  ValueCursor(const ValueCursor&) = delete;
  ValueCursor& operator=(const ValueCursor&) = delete;

  SourceFormat format() const { return format_; }
  std::string_view input() const { return input_; }

  CursorMark mark() const { return {pos_, line_, column_, depth_, key_due_}; }
  void seek(const CursorMark& mark);
  // Where the cursor stands, as a value's end position is given.
  SourcePosition here() const { return {pos_, line_, column_}; }

  // Reads the value at the current place into `head`: a scalar whole, a container's
  // head. Inside a map, the key of an entry and then its value are read this way, one
  // after the other. (Filled in place: a head is read far more often than kept.)
  // MessagePack's one-byte heads (small integers, containers and ASCII texts: most
  // values of a stored form) are read here, without a call.
  Result<void> next(ValueHead& head) {
    if (format_ == SourceFormat::MessagePack && read_short_msgpack(head)) return interruption_.step();
    return next_value(head);
  }
  // Whether another item of `container` follows (for a map: another entry, key first);
  // when none does, the container is closed and its end recorded. A MessagePack
  // container that counts items still to come answers here, without a call: the typed
  // readers ask this for every item.
  Result<bool> next_item(ValueHead& container) {
    if (format_ == SourceFormat::MessagePack && container.remaining > 0) {
      --container.remaining;
      return true;
    }
    return next_item_or_close(container);
  }
  // What may follow the outermost value: JSON allows white space only.
  virtual Result<void> finish() = 0;

  // Reads past the value at the current place, or past the items of `container` that
  // are still to come. Iterative: nesting costs heap, not stack.
  Result<void> skip();
  Result<void> skip_items(ValueHead& container);
  // The number of items (map entries) of the container whose head starts at `start`,
  // counted from the start; the cursor is then past it and `head` is its closed head.
  Result<std::uint64_t> count_items(const CursorMark& start, ValueHead& head);

 protected:
  std::string_view input_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 0;
  std::uint32_t column_ = 0;
  std::uint32_t depth_ = 0;
  bool key_due_ = false;
  InterruptionPoll interruption_;  // a long input stops at Ctrl-C

  virtual Result<void> next_value(ValueHead& head) = 0;
  virtual Result<bool> next_item_or_close(ValueHead& container) = 0;

  // The MessagePack value at the current place when its marker alone says what it is
  // and it needs no check that could fail: false leaves the cursor as it was.
  bool read_short_msgpack(ValueHead& head) {
    const std::size_t left = input_.size() - pos_;
    if (left == 0) return false;
    const auto marker = static_cast<std::uint8_t>(input_[pos_]);
    if (marker >= 0xA0 && marker <= 0xBF) {
      const std::size_t length = marker & 0x1F;
      if (length >= left) return false;
      const std::string_view text = input_.substr(pos_ + 1, length);
      for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;  // checked as UTF-8 by the call
      }
      start_short(head, marker);
      head.kind = DocKind::String;
      head.text = text;
      pos_ += length;
    } else if (marker <= 0x7F) {
      start_short(head, marker);
      head.kind = DocKind::UInt;
      head.unsigned_value = marker;
    } else if (marker <= 0x9F && depth_ < max_depth_) {
      start_short(head, marker);
      head.kind = marker <= 0x8F ? DocKind::Map : DocKind::Array;
      head.remaining = marker & 0x0F;
      ++depth_;
      return true;
    } else {
      return false;
    }
    head.end = here();
    head.ended = true;
    return true;
  }

  void start_short(ValueHead& head, std::uint8_t marker) {
    head = ValueHead{};
    head.start = mark();
    head.marker = marker;
    ++pos_;
  }

  std::uint32_t max_depth_ = 0;  // MessagePack: containers nest at most this deep

 private:
  struct SkipFrame {
    ValueHead head;
    std::uint8_t due = 0;  // values of the current item still to read: 2 for a map entry
  };
  std::vector<SkipFrame> skip_stack_;  // shared by nested skips, each above its base
  SourceFormat format_;
};

// The generic document of the value at the cursor (for formats read as a whole).
Result<DocValue> read_document(ValueCursor& in);

// The value `head` names as a document value, for the messages about it: a scalar
// whole, a container empty, placed where the cursor found it (a container's end only
// once it has ended).
DocValue document_snapshot(const ValueCursor& in, const ValueHead& head);

}  // namespace vorelm
