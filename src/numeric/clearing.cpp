/*
 * Sets scalars and arrays to a fill value chosen by option, and also tests for finite values,
 * merges arrays by threshold and collects distinct values. The clearing routines write the whole
 * object first and echo it afterwards, so the printout shows the cleared state. The small
 * formatting helpers keep the echoed columns uniform.
 */
#include "numeric/clearing.h"

#include <algorithm>
#include <string>

#include "common/fortran_format.h"
#include "common/messages.h"

namespace vesk {
namespace {

// An option other than 1 gives 0, so an unexpected code clears instead of marking.
double real_fill(int option) { return option == 1 ? -999.0 : 0.0; }
std::string e158(double v) { return ff::tE(v, 15, 8); }
std::string i8(long long v) { return ff::tI(v, 8); }

}  // namespace

void CleanAClear(Span1<double> a, int option, int verbose) {
    std::fill(a.begin(), a.end(), real_fill(option));
    if (verbose != 1) return;
    echo_tag("[CleanAClear]");
    for (double v : a) echo_kv("a(n)", ff::tF(v, 15, 8));
    echo_tag("[CleanAClear]");
}

void CleanCClear(Span1<std::complex<double>> a, int option, int verbose) {
    const double v = real_fill(option);
    // Both parts take the fill value, so a marked element is (-999, -999), not (-999, 0).
    std::fill(a.begin(), a.end(), std::complex<double>(v, v));
    if (verbose != 1) return;
    echo_tag("[CleanCClear]");
    for (const auto& c : a) echo_kv("real(a(n)) & imag(a(n))", e158(c.real()) + " & " + e158(c.imag()));
    echo_tag("[CleanCClear]");
}

void CleanIClear(int& a, int option, int verbose) {
    a = option == 1 ? -999 : 0;
    if (verbose != 1) return;
    echo_tag("[CleanIClear]");
    echo_kv("a", i8(a));
    echo_tag("[CleanIClear]");
}

void CleanLClear(Span1<int> a, int option, int verbose) {
    std::fill(a.begin(), a.end(), option == 1 ? -999 : 0);
    if (verbose != 1) return;
    echo_tag("[CleanLClear]");
    for (int v : a) echo_kv("a(n)", ff::tI(v, 15));
    echo_tag("[CleanLClear]");
}

void CleanMClear(Mat1<double>& a, int option, int verbose) {
    a.fill(real_fill(option));
    if (verbose != 1) return;
    echo_tag("[CleanMClear]");
    // Only the corner of at most 10 x 10 elements is shown.
    const int nr = std::min(a.rows(), 10), nc = std::min(a.cols(), 10);
    for (int n = 1; n <= nr; ++n)
        for (int m = 1; m <= nc; ++m) echo_kv("a(n,m)", i8(n) + " " + i8(m) + " " + e158(a(n, m)));
    echo_tag("[CleanMClear]");
}

void CleanRClear(double& a, int option, int verbose) {
    a = real_fill(option);
    if (verbose != 1) return;
    echo_tag("[CleanRClear]");
    echo_kv("a", e158(a));
    echo_tag("[CleanRClear]");
}

void CleanTClear(Cube1<double>& a, int option, int verbose) {
    a.fill(real_fill(option));
    if (verbose != 1) return;
    echo_tag("[CleanTClear]");
    // Cutting each axis to 10 bounds the echo at 1000 lines; the fill above has no such limit.
    const int n1 = std::min(a.extent(1), 10), n2 = std::min(a.extent(2), 10), n3 = std::min(a.extent(3), 10);
    for (int n = 1; n <= n1; ++n)
        for (int m = 1; m <= n2; ++m)
            for (int o = 1; o <= n3; ++o)
                echo_kv("a(n,m,o)", i8(n) + " " + i8(m) + " " + i8(o) + " " + e158(a(n, m, o)));
    echo_tag("[CleanTClear]");
}

bool IsValFinite(double value, int verbose) {
    // Infinity minus infinity and NaN minus NaN are both NaN, which never equals 0. This relies on
    // IEEE arithmetic: fast-math options may let a compiler fold the test to true.
    const bool finite = (value - value) == 0.0;
    if (verbose == 1) {
        echo_tag("[IsValFinite]");
        echo_kv("xx_value", ff::tF(value, 25, 5));
        echo_kv("IsValFinite", finite ? "T" : "F");
        echo_tag("[IsValFinite]");
    }
    return finite;
}

// Works on raw pointers counted from 0, unlike the 1-based spans. Source and target need n
// elements, and so does fill when given; n of 0 or less does nothing.
void replace_ima(const double* source, double* target, double threshold, int n, const double* fill) {
    for (int i = 0; i < n; ++i) {
        if (source[i] >= threshold)  // a NaN never reaches the threshold
            target[i] = source[i];
        else if (fill != nullptr)
            target[i] = fill[i];
    }
}

// Each value is compared with the values already kept, not with those dropped, so the result
// depends on order. With tol 1, the input 0, 0.8, 1.6 keeps 0 and 1.6, while 0.8, 0, 1.6 keeps
// only 0.8. A NaN matches nothing and is kept each time while room remains.
void RemoveDuplo(Span1<const double> values, Span1<double> distinct, int& count, double tol, int verbose) {
    count = 0;
    if (values.empty()) return;
    for (double x : values) {
        bool duplicate = false;
        for (int k = 1; k <= count; ++k) {
            const double u = distinct(k);
            if (x - tol <= u && u <= x + tol) {
                duplicate = true;
                break;
            }
        }
        // The caller gives room for every input value; never write past it.
        if (!duplicate && count < distinct.size()) distinct(++count) = x;
    }
    if (verbose != 1) return;
    say_blank();
    echo_tag("[RemoveDuplo]");
    say4("... Unique list has " + ff::tI(count, 0) + " elements: ");
    for (int k = 1; k <= count; ++k) echo_kv("outarray", ff::tE(distinct(k), 25, 5));
    echo_tag("[RemoveDuplo]");
}

}  // namespace vesk
