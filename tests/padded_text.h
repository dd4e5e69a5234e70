#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/read/number_reader.h"

namespace listing2od::testing {

// A text followed by the zeros that the number readers may look at, as the
// reader's line buffer holds it.
class PaddedText {
public:
  explicit PaddedText(std::string_view text) : storage_(text), size_(text.size()) {
    storage_.append(static_cast<std::size_t>(kNumberPadding), '\0');
  }

  const char* first() const { return storage_.data(); }
  const char* last() const { return storage_.data() + size_; }

private:
  std::string storage_;
  std::size_t size_;
};

}  // namespace listing2od::testing
