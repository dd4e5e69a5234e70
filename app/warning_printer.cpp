/*
 * Counts each warning in total and by kind, prints it while its kind is within the limit, and ends
 * with a line of totals.
 */
#include "warning_printer.h"

#include <cstddef>

#include "complaint.h"
#include "platform.h"

namespace listing2od {

void WarningPrinter::warning(const ListingWarning& warning) {
  ++count_;
  // The count goes up before the comparison, so the 20th warning of a kind is still printed and
  // the 21st is the first one hidden.
  if (++perKind_[static_cast<std::size_t>(warning.kind)] > kShownPerKind) {
    ++hidden_;
    return;
  }
  const std::string line =
      listingName_ + ":" + std::to_string(warning.line) + ": warning: " + std::string(warning.text) + "\n";
  if (progressLine_ != nullptr) progressLine_->whileErased([&] { platform::writeText(stderr, line); });
  else platform::writeText(stderr, line);
}

void WarningPrinter::summary() const {
  std::string line = "listing2od: ";
  if (count_ == 0) line += "no warnings";
  else line += counted(count_, "warning", "warnings");
  line += " in " + listingName_;
  if (hidden_ != 0) {
    line += "; " + std::to_string(hidden_) + " of them not shown, past the first " + std::to_string(kShownPerKind) +
            " of their kind";
  }
  platform::writeText(stderr, line + "\n");
}

}  // namespace listing2od
