/*
 * Tests the msgpack writer and reader byte for byte. The writer must choose the shortest encoding
 * for each integer and for each string, binary, extension, array and map size, which the tests
 * check through the hex of its output. The reader must turn those bytes back into a DocValue whose
 * origin records the marker kind and byte offsets. Error cases compare exact reader messages and
 * tell input that ends before a marker from input that ends inside a value's data. Depth tests
 * probe the nesting limit with arrays, maps and map keys.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "case_names.h"
#include "codec/msgpack_marker.h"
#include "codec/msgpack_reader.h"
#include "codec/msgpack_writer.h"

namespace vorelm {
namespace {

// Builds raw input from byte values, keeping zero bytes that a C string literal would cut off.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Writes lowercase hex, two digits per byte, so expected encodings can be written and compared as
// text and binary input can be shown in failure reports.
std::string hex(std::string_view data) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : data) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

// One integer, which writer call to use, and the exact encoding and marker name expected for it.
struct IntCase {
  std::int64_t value;  // or, when is_unsigned, the bits of a uint64_t
  bool is_unsigned;
  std::string encoded;  // hex
  std::string_view marker;
};

class MsgpackIntegers : public testing::TestWithParam<IntCase> {};

// Writes the value, checks the bytes, then reads them back. It checks the marker and that the
// value's end offset equals the whole output, so nothing is left unread. Non-negative values read
// back through to_u64; negative ones only through to_i64.
TEST_P(MsgpackIntegers, ShortestFormAtEveryWidthBoundaryReadsBack) {
  const IntCase& c = GetParam();
  MsgpackWriter w;
  if (c.is_unsigned) {
    w.write_uint(static_cast<std::uint64_t>(c.value));
  } else {
    w.write_int(c.value);
  }
  EXPECT_EQ(hex(w.bytes()), c.encoded);

  auto doc = read_msgpack(w.bytes());
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(msgpack_marker_name(doc->origin().marker), c.marker);
  EXPECT_EQ(doc->origin().end.offset, w.bytes().size());
  if (c.is_unsigned || c.value >= 0) {
    EXPECT_EQ(doc->to_u64(), static_cast<std::uint64_t>(c.value));
  } else {
    EXPECT_EQ(doc->to_i64(), c.value);
    EXPECT_EQ(doc->to_u64(), std::nullopt);
  }
}

// Cast to uint64_t, this becomes the u64 maximum, which the int64_t field cannot hold directly.
constexpr std::int64_t kU64Max = -1;  // all bits set, read as unsigned

// Cases come in pairs at each width limit, such as 127 and 128 or 65535 and 65536, where the
// shortest form changes. Negative values follow the same rule: -32 still fits the one-byte FixNeg
// form, while -33 needs I8.
INSTANTIATE_TEST_SUITE_P(
    Cases, MsgpackIntegers,
    testing::Values(
        IntCase{0, true, "00", "FixPos"}, IntCase{127, true, "7f", "FixPos"}, IntCase{128, true, "cc80", "U8"},
        IntCase{200, true, "ccc8", "U8"}, IntCase{255, true, "ccff", "U8"}, IntCase{256, true, "cd0100", "U16"},
        IntCase{65535, true, "cdffff", "U16"}, IntCase{65536, true, "ce00010000", "U32"},
        IntCase{4294967295, true, "ceffffffff", "U32"}, IntCase{4294967296, true, "cf0000000100000000", "U64"},
        IntCase{kU64Max, true, "cfffffffffffffffff", "U64"},
        // Signed values that are not negative take the unsigned forms.
        IntCase{127, false, "7f", "FixPos"}, IntCase{128, false, "cc80", "U8"},
        IntCase{std::numeric_limits<std::int64_t>::max(), false, "cf7fffffffffffffff", "U64"},
        IntCase{-1, false, "ff", "FixNeg"}, IntCase{-32, false, "e0", "FixNeg"}, IntCase{-33, false, "d0df", "I8"},
        IntCase{-128, false, "d080", "I8"}, IntCase{-129, false, "d1ff7f", "I16"},
        IntCase{-32768, false, "d18000", "I16"}, IntCase{-32769, false, "d2ffff7fff", "I32"},
        IntCase{std::numeric_limits<std::int32_t>::min(), false, "d280000000", "I32"},
        IntCase{std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1, false, "d3ffffffff7fffffff", "I64"},
        IntCase{std::numeric_limits<std::int64_t>::min(), false, "d38000000000000000", "I64"}), ReadableCaseName());

// The reader accepts forms wider than needed and keeps their marker. A 5 written as U8 or I8 reads
// back as 5 under both conversions, -1 in I16 only as signed, and 2^63 in U64 only as unsigned
// because it exceeds the i64 maximum.
TEST(MsgpackRead, IntegersInWiderFormsKeepTheirValueAndMarker) {
  const struct {
    std::string input;
    std::optional<std::uint64_t> as_unsigned;
    std::optional<std::int64_t> as_signed;
    std::string_view marker;
  } cases[] = {
      {bytes({0xCC, 0x05}), 5, 5, "U8"},
      {bytes({0xCF, 0, 0, 0, 0, 0, 0, 0, 7}), 7, 7, "U64"},
      {bytes({0xD0, 0x05}), 5, 5, "I8"},
      {bytes({0xD1, 0xFF, 0xFF}), std::nullopt, -1, "I16"},
      {bytes({0xD3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), std::nullopt, -2, "I64"},
      {bytes({0xCF, 0x80, 0, 0, 0, 0, 0, 0, 0}), std::uint64_t{1} << 63, std::nullopt, "U64"},
  };
  for (const auto& c : cases) {
    auto doc = read_msgpack(c.input);
    ASSERT_TRUE(doc.has_value()) << hex(c.input);
    EXPECT_EQ(doc->to_u64(), c.as_unsigned) << hex(c.input);
    EXPECT_EQ(doc->to_i64(), c.as_signed) << hex(c.input);
    EXPECT_EQ(msgpack_marker_name(doc->origin().marker), c.marker);
  }
}

// A content length and the hex of the header the writer must emit for it; the header's byte count
// is half its hex length.
struct SizeCase {
  std::size_t size;
  std::string header;  // hex of the bytes before the content
};

class MsgpackStringSizes : public testing::TestWithParam<SizeCase> {};

// The whole output must equal header plus content, so the writer may add no bytes beyond the
// expected header.
TEST_P(MsgpackStringSizes, HeaderIsShortestAndContentReadsBack) {
  const std::string text(GetParam().size, 'x');
  MsgpackWriter w;
  w.write_str(text);
  const std::string& out = w.bytes();
  const std::size_t header_size = GetParam().header.size() / 2;
  EXPECT_EQ(hex(out.substr(0, header_size)), GetParam().header);
  EXPECT_EQ(out.size(), header_size + text.size());
  auto doc = read_msgpack(out);
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(*doc->as_string(), text);
}

// Each neighbouring pair of sizes straddles a point where the header grows, from one byte up to
// five bytes at 65536.
INSTANTIATE_TEST_SUITE_P(Cases, MsgpackStringSizes,
                         testing::Values(SizeCase{0, "a0"}, SizeCase{31, "bf"}, SizeCase{32, "d920"},
                                         SizeCase{255, "d9ff"}, SizeCase{256, "da0100"}, SizeCase{65535, "daffff"},
                                         SizeCase{65536, "db00010000"}), ReadableCaseName());

class MsgpackBinarySizes : public testing::TestWithParam<SizeCase> {};

TEST_P(MsgpackBinarySizes, HeaderIsShortestAndContentReadsBack) {
  const std::string data(GetParam().size, '\xFF');  // not UTF-8, which bin need not be
  MsgpackWriter w;
  w.write_bin(data);
  const std::size_t header_size = GetParam().header.size() / 2;
  EXPECT_EQ(hex(w.bytes().substr(0, header_size)), GetParam().header);
  auto doc = read_msgpack(w.bytes());
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(doc->get_if<DocBinary>()->bytes, data);
}

// Binary has no one-byte header: even size 0 takes two bytes.
INSTANTIATE_TEST_SUITE_P(Cases, MsgpackBinarySizes,
                         testing::Values(SizeCase{0, "c400"}, SizeCase{255, "c4ff"}, SizeCase{256, "c50100"},
                                         SizeCase{65535, "c5ffff"}, SizeCase{65536, "c600010000"}), ReadableCaseName());

class MsgpackExtensionSizes : public testing::TestWithParam<SizeCase> {};

// The type byte follows the length, so it ends each expected header. The extension read back must
// match both its type and its content.
TEST_P(MsgpackExtensionSizes, HeaderIsShortestAndContentReadsBack) {
  const std::string data(GetParam().size, 'e');
  MsgpackWriter w;
  w.write_ext(-5, data);
  const std::size_t header_size = GetParam().header.size() / 2;
  EXPECT_EQ(hex(w.bytes().substr(0, header_size)), GetParam().header);
  auto doc = read_msgpack(w.bytes());
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(*doc->get_if<DocExtension>(), (DocExtension{-5, data}));
}

// Sizes 1, 2, 4, 8 and 16 have fixed-size forms whose header is just the marker and the type.
// Every other size, including 0, 3 and 17, needs an explicit length of one, two or four bytes.
INSTANTIATE_TEST_SUITE_P(Cases, MsgpackExtensionSizes,
                         testing::Values(SizeCase{1, "d4fb"}, SizeCase{2, "d5fb"}, SizeCase{4, "d6fb"},
                                         SizeCase{8, "d7fb"}, SizeCase{16, "d8fb"}, SizeCase{0, "c700fb"},
                                         SizeCase{3, "c703fb"}, SizeCase{17, "c711fb"}, SizeCase{255, "c7fffb"},
                                         SizeCase{256, "c80100fb"}, SizeCase{65536, "c900010000fb"}), ReadableCaseName());

// One element count with the array header and map header expected for it.
struct ContainerCase {
  std::size_t size;
  std::string array_header;  // hex
  std::string map_header;    // hex
};

class MsgpackContainerSizes : public testing::TestWithParam<ContainerCase> {};

// Elements are i % 128, so each stays below 128 and takes one byte, as the integer cases show.
// This keeps 65536 elements small, and the last element proves that all were read.
TEST_P(MsgpackContainerSizes, ArrayHeaderIsShortestAndReadsBack) {
  const std::size_t n = GetParam().size;
  MsgpackWriter w;
  w.write_array_header(n);
  for (std::size_t i = 0; i < n; ++i) w.write_uint(i % 128);
  const std::string& header = GetParam().array_header;
  EXPECT_EQ(hex(w.bytes().substr(0, header.size() / 2)), header);
  auto doc = read_msgpack(w.bytes());
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  ASSERT_EQ(doc->as_array()->size(), n);
  if (n > 0) {
    EXPECT_EQ((*doc->as_array())[n - 1].to_u64(), (n - 1) % 128);
  }
}

// Keys run from 0 to n - 1 with a nil value each, so the read-back entries must keep their order;
// the last key shows the final entry was reached.
TEST_P(MsgpackContainerSizes, MapHeaderIsShortestAndReadsBack) {
  const std::size_t n = GetParam().size;
  MsgpackWriter w;
  w.write_map_header(n);
  for (std::size_t i = 0; i < n; ++i) {
    w.write_uint(i);
    w.write_nil();
  }
  const std::string& header = GetParam().map_header;
  EXPECT_EQ(hex(w.bytes().substr(0, header.size() / 2)), header);
  auto doc = read_msgpack(w.bytes());
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  ASSERT_EQ(doc->as_map()->size(), n);
  if (n > 0) {
    EXPECT_EQ((*doc->as_map())[n - 1].key.to_u64(), n - 1);
  }
}

// 16 and 65536 are the first counts past the one-byte and three-byte headers.
INSTANTIATE_TEST_SUITE_P(Cases, MsgpackContainerSizes,
                         testing::Values(ContainerCase{0, "90", "80"}, ContainerCase{15, "9f", "8f"},
                                         ContainerCase{16, "dc0010", "de0010"},
                                         ContainerCase{65535, "dcffff", "deffff"},
                                         ContainerCase{65536, "dd00010000", "df00010000"}), ReadableCaseName());

TEST(MsgpackWriter, ExpressionStateLayout) {
  // {"tree": {"Literal": "1"}, "parameter_signature": 200}
  MsgpackWriter w;
  w.write_map_header(2);
  w.write_str("tree");
  w.write_map_header(1);
  w.write_str("Literal");
  w.write_str("1");
  w.write_str("parameter_signature");
  // 200 is above the FixPos range, so it takes the two-byte U8 form, which is why the value's
  // origin starts two bytes before the end.
  w.write_uint(200);
  const std::string expected = bytes({0x82, 0xA4}) + "tree" + bytes({0x81, 0xA7}) + "Literal" + bytes({0xA1}) + "1" +
                               bytes({0xB3}) + "parameter_signature" + bytes({0xCC, 0xC8});
  EXPECT_EQ(hex(w.bytes()), hex(expected));

  auto doc = read_msgpack(w.bytes());
  ASSERT_TRUE(doc.has_value());
  const DocMap& map = *doc->as_map();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(*map[0].key.as_string(), "tree");
  // The message names the marker as read: FixMap for the nested map and FixStr for the short key.
  EXPECT_EQ(msgpack_wrong_marker_message(map[0].value), "wrong msgpack marker FixMap");
  EXPECT_EQ(msgpack_wrong_marker_message(map[1].key), "wrong msgpack marker FixStr");
  EXPECT_EQ(map[1].value.origin().start.offset, w.bytes().size() - 2);
}

// Every kind of value here, including negative, wide and float numbers, must survive write_msgpack
// then read_msgpack and compare equal to the original. The repeated key "a" stays as a third
// entry.
TEST(MsgpackWriter, DocumentsRoundTrip) {
  DocMap entries;
  entries.push_back({DocValue::string("a"), DocValue::array({DocValue::null(), DocValue::boolean(true),
                                                              DocValue::boolean(false), DocValue::integer(-300),
                                                              DocValue::unsigned_integer(70000)})});
  entries.push_back({DocValue::unsigned_integer(1), DocValue::floating(-2.5)});
  entries.push_back({DocValue::string("a"), DocValue::map()});  // duplicate keys survive
  const DocValue doc = DocValue::map(entries);
  auto back = read_msgpack(write_msgpack(doc));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, doc);
}

// A float of either width reads back as a double, and 1.5 is exact in 32 bits. The F32 value takes
// five bytes, marker plus four, so substr(5) starts at the F64; each read stops after its first
// value.
TEST(MsgpackRead, FloatsOfBothWidths) {
  MsgpackWriter w;
  w.write_f32(1.5f);
  w.write_f64(-0.1);
  EXPECT_EQ(hex(w.bytes()), "ca3fc00000cbbfb999999999999a");
  auto f32 = read_msgpack(w.bytes());
  ASSERT_TRUE(f32.has_value());
  EXPECT_EQ(*f32->get_if<double>(), 1.5);
  EXPECT_EQ(msgpack_marker_name(f32->origin().marker), "F32");
  auto f64 = read_msgpack(std::string_view(w.bytes()).substr(5));
  ASSERT_TRUE(f64.has_value());
  EXPECT_EQ(*f64->get_if<double>(), -0.1);
}

// Reading stops after one complete value. The bytes after nil are never looked at, including 0xC1,
// which fails when read on its own, and the end offset is 1.
TEST(MsgpackRead, OnlyTheFirstValueIsRead) {
  auto doc = read_msgpack(bytes({0xC0, 0xFF, 0xC1}));
  ASSERT_TRUE(doc.has_value());
  EXPECT_TRUE(doc->is_null());
  EXPECT_EQ(doc->origin().end.offset, 1u);
  EXPECT_EQ(msgpack_marker_name(doc->origin().marker), "Null");
}

struct ErrorCase {
  std::string input;
  std::string message;
};

class MsgpackReadErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(MsgpackReadErrors, FailsWithTheReaderText) {
  auto doc = read_msgpack(GetParam().input);
  ASSERT_FALSE(doc.has_value()) << hex(GetParam().input);
  EXPECT_EQ(doc.error().message(), GetParam().message);
}

// Marker EOF means the input ended where a new value's first byte was due. Data EOF means it ended
// inside a value's length, payload or string bytes.
const std::string kMarkerEof = "IO error while reading marker: failed to fill whole buffer";
const std::string kDataEof = "IO error while reading data: failed to fill whole buffer";
const std::string kUtf8 = "string found to be invalid utf8: ";

// A container that announces more elements than follow ends with marker EOF, because each missing
// element is a new value. The huge array and map counts read the ten one-byte elements and then
// meet marker EOF. UTF-8 indexes count from the start of the string's content, so the bad key in
// the last case reports index 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MsgpackReadErrors,
    testing::Values(
        ErrorCase{"", kMarkerEof}, ErrorCase{bytes({0x91}), kMarkerEof},
        ErrorCase{bytes({0x82, 0xA1, 'a', 0x01, 0xA1, 'b'}), kMarkerEof},  // second value missing
        ErrorCase{bytes({0xDC, 0x00, 0x02, 0x01}), kMarkerEof},
        ErrorCase{bytes({0xCC}), kDataEof}, ErrorCase{bytes({0xCD, 0x01}), kDataEof},
        ErrorCase{bytes({0xCF, 0, 0, 0, 0, 0, 0, 0}), kDataEof}, ErrorCase{bytes({0xD3, 0xFF}), kDataEof},
        ErrorCase{bytes({0xCA, 0x3F, 0xC0}), kDataEof}, ErrorCase{bytes({0xCB}), kDataEof},
        ErrorCase{bytes({0xA3, 'a'}), kDataEof}, ErrorCase{bytes({0xD9}), kDataEof},
        ErrorCase{bytes({0xD9, 0x05, 'a', 'b'}), kDataEof}, ErrorCase{bytes({0xDA, 0x01}), kDataEof},
        ErrorCase{bytes({0xDC, 0x00}), kDataEof}, ErrorCase{bytes({0xDF, 0x00, 0x00, 0x00}), kDataEof},
        ErrorCase{bytes({0xC4, 0x02, 0x00}), kDataEof}, ErrorCase{bytes({0xC7, 0x05}), kDataEof},
        ErrorCase{bytes({0xC7, 0x02, 0x01, 0xAA}), kDataEof}, ErrorCase{bytes({0xD4}), kDataEof},
        ErrorCase{bytes({0xD8, 0x01, 0x00}), kDataEof},
        // Lengths near 2^32 with a handful of bytes behind them fail without allocating.
        ErrorCase{bytes({0xDB, 0xFF, 0xFF, 0xFF, 0xFF}) + std::string(10, 'x'), kDataEof},
        ErrorCase{bytes({0xC6, 0xFF, 0xFF, 0xFF, 0xFF}) + std::string(10, 'x'), kDataEof},
        ErrorCase{bytes({0xC9, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}) + std::string(10, 'x'), kDataEof},
        ErrorCase{bytes({0xDD, 0xFF, 0xFF, 0xFF, 0xFF}) + std::string(10, '\x01'), kMarkerEof},
        ErrorCase{bytes({0xDF, 0xFF, 0xFF, 0xFF, 0xFF}) + std::string(10, '\x01'), kMarkerEof},
        ErrorCase{bytes({0xC1}), "wrong msgpack marker Reserved"},
        ErrorCase{bytes({0x92, 0x01, 0xC1}), "wrong msgpack marker Reserved"},
        ErrorCase{bytes({0xA1, 0xFF}), kUtf8 + "invalid utf-8 sequence of 1 bytes from index 0"},
        ErrorCase{bytes({0xA2, 0xC3, 0x28}), kUtf8 + "invalid utf-8 sequence of 1 bytes from index 0"},
        ErrorCase{bytes({0xA4, 'a', 0xF0, 0x9F, 0x41}), kUtf8 + "invalid utf-8 sequence of 2 bytes from index 1"},
        ErrorCase{bytes({0xA3, 0xED, 0xA0, 0x80}), kUtf8 + "invalid utf-8 sequence of 1 bytes from index 0"},
        ErrorCase{bytes({0xA2, 0xC0, 0xAF}), kUtf8 + "invalid utf-8 sequence of 1 bytes from index 0"},
        ErrorCase{bytes({0xA4, 0xF4, 0x90, 0x80, 0x80}), kUtf8 + "invalid utf-8 sequence of 1 bytes from index 0"},
        ErrorCase{bytes({0xA3, 'a', 0xE2, 0x82}), kUtf8 + "incomplete utf-8 byte sequence from index 1"},
        ErrorCase{bytes({0x81, 0xA1, 0xFF, 0xC0}), kUtf8 + "invalid utf-8 sequence of 1 bytes from index 0"}), ReadableCaseName());

// Repeats open depth - 1 times and ends with innermost, so a container as innermost brings the
// total to depth levels.
std::string nested(std::size_t depth, std::string_view open, std::string_view innermost) {
  std::string out;
  for (std::size_t i = 0; i + 1 < depth; ++i) out += open;
  return out + std::string(innermost);
}

// With kMsgpackMaxDepth levels, depth - 1 openings around an empty array parse. One more opening
// around an empty map makes kMsgpackMaxDepth + 1 levels and fails. The short array, map and long
// array openings must all count alike toward the limit.
TEST(MsgpackDepth, ContainersNestTo1023AndFailAt1024) {
  const std::string map_level = bytes({0x81, 0xA1, 'k'});
  const std::string long_array = bytes({0xDC, 0x00, 0x01});
  for (const std::string& open : {bytes({0x91}), map_level, long_array}) {
    auto deepest = read_msgpack(nested(kMsgpackMaxDepth, open, bytes({0x90})));
    ASSERT_TRUE(deepest.has_value()) << deepest.error().message();

    // An empty container at level 1024 is already too deep.
    auto too_deep = read_msgpack(nested(kMsgpackMaxDepth + 1, open, bytes({0x80})));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error().message(), "depth limit exceeded");
  }
  // A container used as a map key nests like any other.
  auto key_too_deep = read_msgpack(nested(kMsgpackMaxDepth, bytes({0x91}), bytes({0x81, 0x90, 0xC0})));
  ASSERT_FALSE(key_too_deep.has_value());
  EXPECT_EQ(key_too_deep.error().message(), "depth limit exceeded");

  // A million nested openings fail on depth rather than on running out of input.
  auto huge = read_msgpack(std::string(1'000'000, '\x91'));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message(), "depth limit exceeded");
}

// The message names the marker of the value as read, whatever its width or kind. The out-of-range
// text and the union-length text take no document.
TEST(MsgpackMarker, TypedLayerTexts) {
  const struct {
    std::string input;
    std::string wrong_marker;
  } cases[] = {
      {bytes({0x05}), "wrong msgpack marker FixPos"},      {bytes({0xF0}), "wrong msgpack marker FixNeg"},
      {bytes({0xC2}), "wrong msgpack marker False"},       {bytes({0xC3}), "wrong msgpack marker True"},
      {bytes({0x90}), "wrong msgpack marker FixArray"},    {bytes({0xDE, 0, 0}), "wrong msgpack marker Map16"},
      {bytes({0xD9, 0}), "wrong msgpack marker Str8"},     {bytes({0xC5, 0, 0}), "wrong msgpack marker Bin16"},
      {bytes({0xD6, 1, 0, 0, 0, 0}), "wrong msgpack marker FixExt4"},
      {bytes({0xCB, 0, 0, 0, 0, 0, 0, 0, 0}), "wrong msgpack marker F64"},
  };
  for (const auto& c : cases) {
    auto doc = read_msgpack(c.input);
    ASSERT_TRUE(doc.has_value()) << hex(c.input);
    EXPECT_EQ(msgpack_wrong_marker_message(*doc), c.wrong_marker);
  }
  EXPECT_EQ(msgpack_out_of_range_message(), "numeric cast found out of range");
  EXPECT_EQ(msgpack_union_length_message(2), "array had incorrect length, expected 2");
}

}  // namespace
}  // namespace vorelm
