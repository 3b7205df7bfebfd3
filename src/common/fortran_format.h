#pragma once
// Fortran-style edit descriptors: the one place where numbers and texts are
// put into fields for messages, echo lines, log blocks, tables and reports.
//
// Each function returns the field exactly as gfortran's formatted write gives
// it: right-adjusted in w characters, rounded to nearest on the exact binary
// value with ties to even (0.125 in F5.2 is " 0.12", 2.5 in F3.0 is " 2."),
// a field of w asterisks when the value does not fit, a negative zero or a
// negative value that rounds to zero keeping its minus sign ("-0.00"). The
// zero before the point of F and E is dropped only when the field is too
// narrow for it. A width of 0 (I0, F0.d) gives the shortest form (F0.d
// without the zero before the point: ".500"). NaN and infinities are written
// "NaN", "Infinity"/"-Infinity", or "Inf"/"-Inf" when the field is narrower.
//
//   I(v, w)          Iw          I(v, w, m)   Iw.m
//   F(v, w, d)       Fw.d        (scale k: kP,Fw.d multiplies by 10^k)
//   E(v, w, d)       Ew.d        0.ddddE+xx; exponents of three digits drop the
//                                letter (0.10000+121); E(v, w, d, e) is Ew.dEe
//   E(v, w, d, 0, k) kP,Ew.d     (1P: one digit before the point)
//   ES(v, w, d)      ESw.d
//   G(v, w, d)       Gw.d
//   L(b, w)          Lw
//   A(s, w)          Aw          (w = 0: the text as it stands; widths count
//                                characters, so "λ" in A3 is "  λ")
//   X(n)             nX
//
// format() interprets a whole format text such as "(4x,a,i15)" or
// "(a5,1p,20(e10.4,2x))" over a list of items: repeat counts, groups, kP,
// nX, '/', ':', quoted literals, I F E D ES G L A. When the items run out the
// record ends before the next data descriptor (literals before it are
// written, blanks of X that would end a record are not); when items remain at
// the end of the format, a new record starts at the last top-level group (or
// at the beginning), the scale factor staying in force. An item of another
// kind than its descriptor is converted (a real under I is cut toward zero, a
// number under A is written list-directed). A malformed format text is a
// programming error: std::invalid_argument.
// listed() writes items as a list-directed (free-format) write does.
// The helpers tI/tF/tE/tES write a value and trim it, the pattern of every
// "... name: value" echo line.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::ff {

std::string I(long long v, int w, int m = -1);
std::string F(double v, int w, int d, int k = 0);
std::string E(double v, int w, int d, int e = 0, int k = 0);
std::string ES(double v, int w, int d, int e = 0);
std::string G(double v, int w, int d, int e = 0);
std::string L(bool v, int w);
std::string A(std::string_view s, int w = 0);
std::string X(int n);

// Value written with the descriptor, then left-adjusted and trimmed.
std::string tI(long long v, int w = 15);
std::string tF(double v, int w, int d);
std::string tE(double v, int w, int d);
std::string tES(double v, int w, int d);

// An item of a formatted or list-directed write. Integers are written as
// 4-byte integers in list-directed output unless they do not fit; Real4 marks
// a single-precision value (list-directed output differs).
struct Real4 { float v; };
using Item = std::variant<int, long long, double, Real4, bool, std::string>;

// Interprets a format text over the items. Lines are separated by '\n'
// (from '/' or from reversion of the format); no final newline.
std::string format(std::string_view fmt, const std::vector<Item>& items);

// List-directed output of the items on one record, as gfortran's "print *,"
// gives it, no final newline: every item but a text that follows a text is
// preceded by a blank; an integer in 11 columns (20 when it needs 8 bytes);
// a logical as T or F; a double with 17 significant digits in 25 columns, a
// Real4 with 9 in 16: fixed form followed by 5 or 4 blanks when the rounded
// magnitude lies in [0.1, 10^digits) or it is zero, else exponent form with
// one digit before the point ("1.0000000000000000E+300").
std::string listed(const std::vector<Item>& items);

}  // namespace vesk::ff
