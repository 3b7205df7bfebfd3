#pragma once
// The text rules of the result page's results block, on the formatting
// kernel (common/fortran_format.h):
// - value text: the number written with (fw.d) or (iw), left-adjusted and
//   trimmed; a value that is not finite is shown as -999 in the same format
//   (nothing that is not a number reaches the page);
// - signed value text: "+" before the value text of a number >= 0;
// - mean-and-deviation text: the signed value text of the mean, " \(2233) "
//   (the plus-minus sign), the value text of the deviation, then the unit;
// - name text: a name left-adjusted, its first w characters, trimmed, with
//   the plotting library's markup characters escaped (draw::escape_markup),
//   so that the name shows as it is and its escapes cannot reach the text.

#include <string>
#include <string_view>

namespace vesk::pagetext {

inline constexpr std::string_view kPlusMinus = " \\(2233) ";

// The number shown for v: v itself when finite, else -999.
double shown(double v);
std::string value(double v, int w, int d);
std::string value_i(long long v, int w = 15);
std::string signed_value(double v, int w, int d);
std::string mean_dev(double mean, double dev, int w, int d, int wd, int dd, std::string_view unit);
std::string name_text(std::string_view name, int w);
// A value as mantissa and power of ten (Convert2P10, 5 digits).
std::string power10(double v);

}  // namespace vesk::pagetext
