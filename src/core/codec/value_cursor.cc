/*
 * Builds format-independent walks on a cursor's next and next_item: seeking back to a mark,
 * skipping a value with all its items, counting a container's items, and turning the value stream
 * into a DocValue tree. Skipping and reading keep explicit stacks instead of recursing.
 */
#include "codec/value_cursor.h"

#include <utility>

namespace vorelm {

void ValueCursor::seek(const CursorMark& mark) {
  // Restores every position field the mark holds, so reading after a seek repeats what was read
  // from that point.
  pos_ = mark.offset;
  line_ = mark.line;
  column_ = mark.column;
  depth_ = mark.depth;
  key_due_ = mark.key_due;
}

Result<void> ValueCursor::skip() {
  ValueHead head;
  VORELM_TRY(next(head));
  if (!head.is_container()) return {};
  return skip_items(head);
}

Result<void> ValueCursor::skip_items(ValueHead& container) {
  // Frames above base belong to this call; on failure the stack is cut back to base so none are
  // left behind.
  const std::size_t base = skip_stack_.size();
  skip_stack_.push_back(SkipFrame{container, 0});
  auto failed = [&](Error error) {
    skip_stack_.resize(base);
    return Unexpected(std::move(error));
  };
  while (skip_stack_.size() > base) {
    SkipFrame& top = skip_stack_.back();
    if (top.due == 0) {
      auto more = next_item(top.head);
      if (!more) return failed(std::move(more).error());
      if (!*more) {
        // When the caller's own container closes, its head, now with end and ended set, is copied
        // back to the caller.
        if (skip_stack_.size() == base + 1) container = top.head;
        skip_stack_.pop_back();
        continue;
      }
      // A map item is a key and a value, two values to read; an array item is one.
      top.due = top.head.kind == DocKind::Map ? 2 : 1;
    }
    --top.due;
    ValueHead item;
    if (auto read = next(item); !read) return failed(std::move(read).error());
    // A nested container gets its own frame, so its items are read before the outer count moves
    // on.
    if (item.is_container()) skip_stack_.push_back(SkipFrame{item, 0});
  }
  return {};
}

Result<std::uint64_t> ValueCursor::count_items(const CursorMark& start, ValueHead& head) {
  // Rewinds to the container's start, reads its head again and skips every item, leaving the
  // cursor after the container with head closed. A map with two entries skips four values and
  // returns 2.
  seek(start);
  VORELM_TRY(next(head));
  const int values_per_item = head.kind == DocKind::Map ? 2 : 1;
  std::uint64_t count = 0;
  while (VORELM_TRY(next_item(head))) {
    for (int i = 0; i < values_per_item; ++i) VORELM_TRY(skip());
    ++count;
  }
  return count;
}

namespace {

DocOrigin origin_of(const ValueCursor& in, const ValueHead& head) {
  DocOrigin origin;
  origin.format = in.format();
  origin.marker = head.marker;
  origin.start = {head.start.offset, head.start.line, head.start.column};
  // A JSON value's start names its first byte's column: the first byte is never a line feed.
  if (in.format() == SourceFormat::Json) ++origin.start.column;
  origin.end = head.end;
  return origin;
}

DocValue scalar_value(const ValueCursor& in, const ValueHead& head) {
  DocValue::Data data;
  switch (head.kind) {
    case DocKind::Null: data = DocNull{}; break;
    case DocKind::Bool: data = head.flag; break;
    case DocKind::Int: data = head.negative; break;
    case DocKind::UInt: data = head.unsigned_value; break;
    case DocKind::Float: data = head.floating; break;
    // The text is copied out of the cursor's view, so the value no longer refers to the input.
    case DocKind::String: data = std::string(head.text); break;
    case DocKind::Binary: data = DocBinary{std::string(head.text)}; break;
    case DocKind::Extension: data = DocExtension{head.extension_type, std::string(head.text)}; break;
    // Containers start empty and are filled by read_document.
    case DocKind::Array: data = DocArray{}; break;
    case DocKind::Map: data = DocMap{}; break;
  }
  return DocValue(std::move(data), origin_of(in, head));
}

}  // namespace

DocValue document_snapshot(const ValueCursor& in, const ValueHead& head) { return scalar_value(in, head); }

// Iterative, so that nesting to the depth limit costs heap, not stack.
Result<DocValue> read_document(ValueCursor& in) {
  struct Frame {
    ValueHead head;
    DocValue value;
    std::optional<DocValue> key;
  };
  std::vector<Frame> stack;
  while (true) {
    ValueHead head;
    VORELM_TRY(in.next(head));
    std::optional<DocValue> finished;
    if (head.is_container()) {
      // A container waits on the stack, still empty, until its items are read.
      stack.push_back(Frame{head, scalar_value(in, head), std::nullopt});
    } else {
      finished = scalar_value(in, head);
    }
    // Hand the finished value to its container, closing every container it completes,
    // until a place is reached where another value is to be read.
    while (true) {
      if (finished) {
        if (stack.empty()) return std::move(*finished);
        Frame& top = stack.back();
        if (top.head.kind != DocKind::Map) {
          std::get<DocArray>(top.value.data()).push_back(std::move(*finished));
        } else if (!top.key) {
          top.key = std::move(*finished);
        } else {
          std::get<DocMap>(top.value.data()).push_back(DocEntry{std::move(*top.key), std::move(*finished)});
          top.key.reset();
        }
        finished.reset();
      }
      Frame& top = stack.back();
      // A map with a pending key reads that entry's value next, without asking for a new item.
      if (top.key) break;  // the entry's value follows
      // With no item left, the container is complete: its end is taken from the closed head and it
      // is passed up as the next finished value. For {"a":1}, the map is pushed, "a" becomes the
      // key, 1 completes the entry, then next_item returns false and the map is returned because
      // the stack is empty.
      if (VORELM_TRY(in.next_item(top.head))) break;
      top.value.origin().end = top.head.end;
      finished = std::move(top.value);
      stack.pop_back();
    }
  }
}

}  // namespace vorelm
