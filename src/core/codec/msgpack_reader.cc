#include "codec/msgpack_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "codec/msgpack_marker.h"
#include "codec/utf8.h"
#include "support/host_hooks.h"

namespace vorelm {

namespace {

// One value as read from its marker: a finished scalar, or the header of an array or
// map whose `count` items follow.
struct Item {
  DocValue value;
  bool container = false;
  std::uint64_t count = 0;
};

// Iterative, so that nesting to the depth limit costs heap, not stack.
class MsgpackParser {
 public:
  explicit MsgpackParser(std::string_view in) : in_(in) {}

  Result<DocValue> run() {
    std::vector<Frame> stack;
    InterruptionPoll interruption;  // a long input stops at Ctrl-C
    while (true) {
      VORELM_TRY(interruption.step());
      Item item = VORELM_TRY(read_item(stack.size()));
      if (item.container && item.count > 0) {
        stack.push_back(open_frame(std::move(item)));
        continue;
      }
      DocValue done = std::move(item.value);
      // Hand the finished value to its container, closing every container it fills.
      while (true) {
        if (stack.empty()) return done;
        Frame& top = stack.back();
        if (top.is_map && !top.key) {
          top.key = std::move(done);
          break;
        }
        if (top.is_map) {
          std::get<DocMap>(top.container.data()).push_back(DocEntry{std::move(*top.key), std::move(done)});
          top.key.reset();
        } else {
          std::get<DocArray>(top.container.data()).push_back(std::move(done));
        }
        if (--top.remaining > 0) break;
        done = std::move(top.container);
        done.origin().end.offset = pos_;
        stack.pop_back();
      }
    }
  }

 private:
  struct Frame {
    DocValue container;
    std::uint64_t remaining = 0;
    bool is_map = false;
    std::optional<DocValue> key;
  };

  std::size_t left() const { return in_.size() - pos_; }

  Frame open_frame(Item item) {
    Frame frame{std::move(item.value), item.count, false, std::nullopt};
    // Every item takes at least one byte, so a count beyond the bytes left is a lie
    // that must not become an allocation; the read fails when the bytes run out.
    if (auto* items = std::get_if<DocArray>(&frame.container.data())) {
      items->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(item.count, left())));
    } else {
      frame.is_map = true;
      std::get<DocMap>(frame.container.data())
          .reserve(static_cast<std::size_t>(std::min<std::uint64_t>(item.count, left() / 2)));
    }
    return frame;
  }

  Result<std::uint64_t> read_be(std::size_t width) {
    if (left() < width) return fail(msgpack_data_io_message());
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<std::uint8_t>(in_[pos_ + i]);
    pos_ += width;
    return value;
  }

  Result<std::string_view> read_bytes(std::uint64_t length) {
    if (left() < length) return fail(msgpack_data_io_message());
    const std::string_view bytes = in_.substr(pos_, static_cast<std::size_t>(length));
    pos_ += static_cast<std::size_t>(length);
    return bytes;
  }

  Result<DocValue::Data> read_string(std::uint64_t length) {
    const std::string_view bytes = VORELM_TRY(read_bytes(length));
    if (const auto problem = find_utf8_problem(bytes)) {
      return fail(msgpack_invalid_utf8_message(describe_utf8_problem(*problem)));
    }
    return DocValue::Data(std::string(bytes));
  }

  Result<DocValue::Data> read_extension(std::uint64_t length) {
    const auto type = static_cast<std::int8_t>(VORELM_TRY(read_be(1)));
    const std::string_view data = VORELM_TRY(read_bytes(length));
    return DocValue::Data(DocExtension{type, std::string(data)});
  }

  static DocValue::Data signed_value(std::uint64_t raw, std::size_t width) {
    const unsigned shift = static_cast<unsigned>(64 - 8 * width);
    const auto value = static_cast<std::int64_t>(raw << shift) >> shift;  // sign-extend
    return DocValue::Data(value);
  }

  Result<Item> container(std::size_t depth, bool is_map, std::uint64_t count_or_width, bool fixed) {
    if (depth + 1 > kMsgpackMaxDepth) return fail(msgpack_depth_limit_message());
    const std::uint64_t count = fixed ? count_or_width : VORELM_TRY(read_be(count_or_width));
    Item item;
    item.container = true;
    item.count = count;
    item.value.data() = is_map ? DocValue::Data(DocMap{}) : DocValue::Data(DocArray{});
    return item;
  }

  // Reads the value (or container header) at the current place; `depth` is the number
  // of containers around it.
  Result<Item> read_item(std::size_t depth) {
    if (left() == 0) return fail(msgpack_marker_io_message());
    const std::size_t start = pos_;
    const auto marker = static_cast<std::uint8_t>(in_[pos_++]);
    Item item;
    DocValue::Data data;
    if (marker <= 0x7F) {
      data = std::uint64_t{marker};
    } else if (marker <= 0x8F) {
      item = VORELM_TRY(container(depth, true, marker & 0x0F, true));
    } else if (marker <= 0x9F) {
      item = VORELM_TRY(container(depth, false, marker & 0x0F, true));
    } else if (marker <= 0xBF) {
      data = VORELM_TRY(read_string(marker & 0x1F));
    } else if (marker >= 0xE0) {
      data = static_cast<std::int64_t>(static_cast<std::int8_t>(marker));
    } else {
      switch (marker) {
        case 0xC0: data = DocNull{}; break;
        case 0xC2: data = false; break;
        case 0xC3: data = true; break;
        case 0xC4:
        case 0xC5:
        case 0xC6: {
          const std::uint64_t length = VORELM_TRY(read_be(std::size_t{1} << (marker - 0xC4)));
          data = DocBinary{std::string(VORELM_TRY(read_bytes(length)))};
          break;
        }
        case 0xC7:
        case 0xC8:
        case 0xC9: {
          const std::uint64_t length = VORELM_TRY(read_be(std::size_t{1} << (marker - 0xC7)));
          data = VORELM_TRY(read_extension(length));
          break;
        }
        case 0xCA: data = double{std::bit_cast<float>(static_cast<std::uint32_t>(VORELM_TRY(read_be(4))))}; break;
        case 0xCB: data = std::bit_cast<double>(VORELM_TRY(read_be(8))); break;
        case 0xCC:
        case 0xCD:
        case 0xCE:
        case 0xCF: data = VORELM_TRY(read_be(std::size_t{1} << (marker - 0xCC))); break;
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3: {
          const std::size_t width = std::size_t{1} << (marker - 0xD0);
          data = signed_value(VORELM_TRY(read_be(width)), width);
          break;
        }
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case 0xD7:
        case 0xD8: data = VORELM_TRY(read_extension(std::uint64_t{1} << (marker - 0xD4))); break;
        case 0xD9:
        case 0xDA:
        case 0xDB: {
          const std::uint64_t length = VORELM_TRY(read_be(std::size_t{1} << (marker - 0xD9)));
          data = VORELM_TRY(read_string(length));
          break;
        }
        case 0xDC: item = VORELM_TRY(container(depth, false, 2, false)); break;
        case 0xDD: item = VORELM_TRY(container(depth, false, 4, false)); break;
        case 0xDE: item = VORELM_TRY(container(depth, true, 2, false)); break;
        case 0xDF: item = VORELM_TRY(container(depth, true, 4, false)); break;
        default: return fail(msgpack_wrong_marker_message(marker));  // 0xC1, never valid
      }
    }
    DocOrigin origin;
    origin.format = SourceFormat::MessagePack;
    origin.marker = marker;
    origin.start.offset = start;
    origin.end.offset = pos_;
    if (item.container) {
      item.value.origin() = origin;
    } else {
      item.value = DocValue(std::move(data), origin);
    }
    return item;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<DocValue> read_msgpack(std::string_view bytes) { return MsgpackParser(bytes).run(); }

}  // namespace vorelm
