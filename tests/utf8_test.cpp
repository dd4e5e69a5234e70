#include "convert/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace listing2od {
namespace {

using namespace std::string_view_literals;

TEST(Utf8, TellsUtf8FromOtherBytes) {
  const struct {
    std::string_view bytes;
    bool utf8;
  } cases[] = {
      {""sv, true},
      {"trips"sv, true},
      {"Z\xc3\xbcrich"sv, true},              // Zürich
      {"\x7f"sv, true},                       // the last of one byte
      {"\xc2\x80"sv, true},                   // U+0080, the first of two bytes
      {"\xdf\xbf"sv, true},                   // U+07FF, the last of two
      {"\xe0\xa0\x80"sv, true},               // U+0800, the first of three
      {"\xed\x9f\xbf"sv, true},               // U+D7FF, just below the surrogates
      {"\xee\x80\x80"sv, true},               // U+E000, just above them
      {"\xef\xbf\xbf"sv, true},               // U+FFFF, the last of three
      {"\xf0\x90\x80\x80"sv, true},           // U+10000, the first of four
      {"\xf4\x8f\xbf\xbf"sv, true},           // U+10FFFF, the last of all
      {"\xc0\x80"sv, false},                  // overlong NUL
      {"\xc1\xbf"sv, false},                  // overlong U+007F
      {"\xe0\x80\x80"sv, false},              // overlong in three bytes
      {"\xe0\x9f\xbf"sv, false},              // overlong U+07FF
      {"\xf0\x80\x80\x80"sv, false},          // overlong in four bytes
      {"\xf0\x8f\xbf\xbf"sv, false},          // overlong U+FFFF
      {"\xed\xa0\x80"sv, false},              // U+D800, a surrogate
      {"\xed\xbf\xbf"sv, false},              // U+DFFF
      {"\xf4\x90\x80\x80"sv, false},          // U+110000
      {"\xf5\x80\x80\x80"sv, false},
      {"\xff"sv, false},
      {"a\x80"sv, false},                     // a continuation byte alone
      {"\xc3\xbc\xbc"sv, false},              // one continuation byte too many
      {"\xc3"sv, false},                      // cut short at the end
      {"Z\xe2\x82"sv, false},
      {"\xf0\x9f\x98"sv, false},
      {"\xe2\x82" "a"sv, false},              // cut short by an ASCII byte
      {"\xf0\x9f\x98\x80!"sv, true},          // U+1F600 then ASCII
  };
  for (const auto& c : cases) {
    std::string hex;
    for (const char byte : c.bytes) hex += std::to_string(static_cast<unsigned char>(byte)) + " ";
    // Continuation bytes after the text, which would complete a character cut short.
    const std::string followed = std::string(c.bytes) + "\x80\x80\x80";
    EXPECT_EQ(isUtf8(std::string_view(followed).substr(0, c.bytes.size())), c.utf8) << hex;
  }
}

}  // namespace
}  // namespace listing2od
