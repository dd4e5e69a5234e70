#include "convert/listing_value.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "convert/word_at_a_time.h"

namespace listing2od {
namespace {

// Decimal digits beyond this many can only break a tie, which one sticky
// nonzero digit does as well: no double needs more to be rounded correctly.
constexpr int kMaxKeptDigits = 800;


// All significant digits of a number text, in the form std::from_chars reads.
class CanonicalText {
public:
  void addDigit(char digit, bool fraction) {
    if (count_ == 0 && digit == '0') {  // a leading zero only moves the scale
      if (fraction) --exponent_;
    } else if (count_ < kMaxKeptDigits) {
      digits_[count_++] = digit;
      if (fraction) --exponent_;
    } else {
      sticky_ |= digit != '0';
      if (!fraction) ++exponent_;
    }
  }
  void addExponent(std::int64_t e) { exponent_ += e; }

  // Returns the magnitude, correctly rounded.
  double magnitude() {
    if (count_ == 0) return 0.0;
    char* p = digits_ + count_;
    std::int64_t e = exponent_;
    if (sticky_) *p++ = '1', --e;  // stands for the dropped digits: they only break ties
    const auto digitCount = p - digits_;
    if (e > detail::kExponentCap) e = detail::kExponentCap;
    if (e < -detail::kExponentCap) e = -detail::kExponentCap;
    *p++ = 'e';
    p = std::to_chars(p, digits_ + sizeof digits_, e).ptr;
    double value = 0;
    if (std::from_chars(digits_, p, value).ec == std::errc::result_out_of_range) {
      // from_chars leaves the value alone when it would be 0 or infinity.
      value = e + digitCount > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
  }

private:
  char digits_[kMaxKeptDigits + 32];
  int count_ = 0;
  std::int64_t exponent_ = 0;  // applies to the digits as an integer
  bool sticky_ = false;        // nonzero digits beyond the cap
};

// Calls add(digit, isFraction) for each digit of the value, in order.
template <class Add>
void forEachDigit(const ListingValue& value, Add add) {
  const char* p = value.digits;
  for (const char* end = p + value.wholeDigits; p != end; ++p) add(*p, false);
  p += value.fractionDigits != 0;  // the point
  for (const char* end = p + value.fractionDigits; p != end; ++p) add(*p, true);
}

// Converts a text that readReal accepted, through std::from_chars.
double convertGeneral(const ListingValue& value) {
  CanonicalText text;
  forEachDigit(value, [&](char digit, bool fraction) { text.addDigit(digit, fraction); });
  text.addExponent(value.exponent);
  const double magnitude = text.magnitude();
  return value.negative ? -magnitude : magnitude;
}

// Returns the value of the n digits (0 to 16) at p, the bytes after them readable.
std::uint64_t longRunValue(const char* p, int n) noexcept {
  if (n <= 8) return detail::digitRunValue(p, n);
  return detail::digitRunValue(p, 8) * detail::kPowers10[n - 8] + detail::digitRunValue(p + 8, n - 8);
}

}  // namespace

Decimal ListingValue::longDecimal() const noexcept {
  Decimal d;
  if (first == last) return d;  // no number: 0
  // Up to 19 digits, 16 on either side of the point, make the significand
  // as they stand, read eight at a time.
  if (wholeDigits <= 16 && fractionDigits <= 16 && wholeDigits + fractionDigits <= 19) {
    const std::uint64_t whole = longRunValue(digits, wholeDigits);
    const std::uint64_t fraction = longRunValue(digits + wholeDigits + 1, fractionDigits);
    d.significand = whole * detail::kPowers10[fractionDigits] + fraction;
    const std::int32_t e = exponent - fractionDigits;
    // Past the cap the value is 0 or infinity, which the general path decides.
    if (e <= -detail::kExponentCap || e >= detail::kExponentCap) d.exact = false;
    d.exponent = d.exact ? e : 0;
    return d;
  }
  std::int64_t scale = exponent;
  int kept = 0;  // significant digits in the significand
  forEachDigit(*this, [&](char digit, bool fraction) {
    if (kept < 19) {
      d.significand = d.significand * 10 + static_cast<unsigned>(digit - '0');
      kept += d.significand != 0;  // leading zeros are not significant
      scale -= fraction;
    } else {
      d.exact &= digit == '0';
      scale += !fraction;
    }
  });
  // Past the cap the value is 0 or infinity, which the general path decides.
  if (scale <= -detail::kExponentCap || scale >= detail::kExponentCap) d.exact = false, scale = 0;
  d.exponent = static_cast<std::int32_t>(scale);
  return d;
}

double ListingValue::generalNumber() const noexcept { return convertGeneral(*this); }

}  // namespace listing2od
