#pragma once

namespace listing2od {

// The program's exit statuses, as its help tells them.
inline constexpr int kConverted = 0;        // the listing was converted completely
inline constexpr int kArgumentMissing = 1;  // no listing was named
inline constexpr int kFailed = 2;           // an option is wrong, or a file could not be opened, read or written
inline constexpr int kWarned = 3;           // --check found something; the conversion was otherwise complete

}  // namespace listing2od
