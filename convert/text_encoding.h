#pragma once

#include <string_view>

namespace listing2od {

// What a listing's first bytes show of its encoding.
enum class TextEncoding {
  plain,        // ASCII, UTF-8 or another encoding of one byte per character
  utf16le,      // UTF-16, little-endian, as Windows PowerShell's > writes it
  utf16be,      // UTF-16, big-endian
  utf8WithMark  // UTF-8 that begins with a byte order mark
};

// Returns the encoding that a text's first bytes show: a byte order mark,
// or, for UTF-16 without one, a 0 in every other byte, which no listing of
// one byte per character has.
TextEncoding encodingOf(std::string_view firstBytes) noexcept;

}  // namespace listing2od
