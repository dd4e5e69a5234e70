/*
 * Tells a text's encoding from a byte order mark or, failing that, from where zeros fall in at
 * most its first 256 bytes.
 */
#include "convert/text_encoding.h"

#include <algorithm>
#include <cstddef>

namespace listing2od {

TextEncoding encodingOf(std::string_view text) noexcept {
  if (text.starts_with("\xff\xfe")) return TextEncoding::utf16le;
  if (text.starts_with("\xfe\xff")) return TextEncoding::utf16be;
  if (text.starts_with("\xef\xbb\xbf")) return TextEncoding::utf8WithMark;
  // ASCII text in UTF-16 has a 0 beside every character.
  const std::size_t size = std::min<std::size_t>(text.size(), 256) & ~std::size_t{1};
  if (size < 4) return TextEncoding::plain;
  std::size_t evenZeros = 0;
  std::size_t oddZeros = 0;
  for (std::size_t i = 0; i < size; i += 2) {
    evenZeros += text[i] == '\0';
    oddZeros += text[i + 1] == '\0';
  }
  const std::size_t pairs = size / 2;
  // Half the pairs suffice, so characters beyond ASCII may be mixed in: 61 00 62 00 has two odd
  // zeros in two pairs. Zeros on both sides give plain.
  if (evenZeros == 0 && 2 * oddZeros >= pairs) return TextEncoding::utf16le;
  if (oddZeros == 0 && 2 * evenZeros >= pairs) return TextEncoding::utf16be;
  return TextEncoding::plain;
}

}  // namespace listing2od
