#pragma once

#include <string_view>

namespace listing2od {

// Returns true when text is UTF-8: every character in its shortest form,
// none a surrogate (U+D800 to U+DFFF) or past U+10FFFF, none cut short.
bool isUtf8(std::string_view text) noexcept;

}  // namespace listing2od
