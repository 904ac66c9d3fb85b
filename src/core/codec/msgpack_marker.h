// MessagePack marker names and the reader error texts that quote them, in one place
// for the cursor and the typed readers built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/doc_value.h"

namespace vorelm {

// The name of the marker that a value starting with `marker` has: FixPos, FixNeg,
// Null, True, False, FixMap, FixArray, FixStr, Bin8, ..., Map32, Reserved.
std::string_view msgpack_marker_name(std::uint8_t marker);

// "wrong msgpack marker " + the marker's name: a value of a kind that cannot stand where
// the typed reader found it. `value` must come from read_msgpack.
std::string msgpack_wrong_marker_message(const DocValue& value);
std::string msgpack_wrong_marker_message(std::uint8_t marker);

// An integer that does not fit its target type.
std::string msgpack_out_of_range_message();

// A map standing for a tagged union that does not have exactly one entry;
// `found` is the number of entries it has.
std::string msgpack_union_length_message(std::size_t found);

// The texts of the cursor.
std::string msgpack_marker_io_message();     // the bytes end where a marker should be
std::string msgpack_data_io_message();       // the bytes end inside a value
std::string msgpack_depth_limit_message();   // a container at nesting level 1024
std::string msgpack_invalid_utf8_message(std::string_view utf8_problem);

}  // namespace vorelm
