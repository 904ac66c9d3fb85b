// YAML text into a document value, through libyaml's event parser.
#pragma once

#include <cstddef>
#include <string_view>

#include "codec/doc_value.h"
#include "support/error.h"

namespace vorelm {

// Sequences and mappings nest at most this deep, the outermost counting as level 1
// (aliases count with the depth of the node they copy); deeper fails with
// "recursion limit exceeded".
inline constexpr std::size_t kYamlMaxDepth = 127;
// Aliases are expanded by copying their anchored node, and each anchor keeps a copy of
// its node. Counting values alone would let a few aliases of one long text take
// gigabytes, so copies are counted in bytes (each value as one DocValue plus its text):
// together they may take at most this many bytes per byte of the text, plus the
// allowance, which stops alias bombs early and keeps a read within a small multiple of
// its text. Beyond fails with "YAML anchors and aliases copy more than N bytes".
inline constexpr std::size_t kYamlCopyBytesPerTextByte = 4;
inline constexpr std::size_t kYamlCopyBytesAllowance = std::size_t{1} << 20;

// Reads a YAML text of at most one document (an empty text is null). Plain scalars are
// resolved by the YAML 1.2 core schema: null (~, null, Null, NULL, empty), booleans
// (true/True/TRUE, false/False/FALSE), integers (decimal with optional sign, 0o octal,
// 0x hexadecimal), floats (decimal forms, .inf, .nan and their sign and case variants);
// every other scalar, and every quoted or block scalar, is a string. The standard tags
// !!str, !!null, !!bool, !!int, !!float, !!seq and !!map are honoured; other tags fail.
// Errors end with " at line L column C" (1-based).
Result<DocValue> read_yaml(std::string_view text);

}  // namespace vorelm
