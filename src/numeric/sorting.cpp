#include "numeric/sorting.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"

namespace vesk {
namespace {

// Partition of a(1..n) around its first element (b, when given, moves with
// a). Returns the split index: a(1..m-1) <= pivot <= a(m..n).
int partition(double* a, double* b, int n) {
    const Span1<double> A(a, static_cast<std::size_t>(n)), B(b, b != nullptr ? static_cast<std::size_t>(n) : 0);
    const double x = A(1);
    int i = 0, j = n + 1;
    for (;;) {
        --j;
        while (j >= 1 && A(j) > x) --j;
        if (j < 1) j = 1;
        ++i;
        while (i <= n && A(i) < x) ++i;
        if (i > n) i = n;
        if (i < j) {
            std::swap(A(i), A(j));
            if (b != nullptr) std::swap(B(i), B(j));
        } else {
            return i == j ? i + 1 : i;
        }
    }
}

// Quicksort with the first element as pivot. The smaller part is sorted by
// recursion and the larger one by the loop, so the stack stays at most
// log2(n) levels deep even for sorted or reversed input; the partitions are
// the same as when both parts are sorted recursively.
void quicksort(double* a, double* b, int n) {
    while (n >= 2) {
        const int m = partition(a, b, n);
        const int left = m - 1, right = n - m + 1;
        if (left <= right) {
            quicksort(a, b, left);
            a += left;
            if (b != nullptr) b += left;
            n = right;
        } else {
            quicksort(a + left, b != nullptr ? b + left : nullptr, right);
            n = left;
        }
    }
}

void shellsort(double* a, double* b, int n) {
    for (int g : detail::shell_gaps(n)) {
        for (int i = g; i < n; ++i) {
            const double t = a[i];
            const double tb = b != nullptr ? b[i] : 0.0;
            int k = i;
            while (k >= g && a[k - g] > t) {
                a[k] = a[k - g];
                if (b != nullptr) b[k] = b[k - g];
                k -= g;
            }
            a[k] = t;
            if (b != nullptr) b[k] = tb;
        }
    }
}

int clamp_n(int n, int size) { return std::clamp(n, 0, size); }

void check(Span1<const double> a, int& inorder, int verbose, const char* tag) {
    inorder = 1;
    for (int k = 2; k <= a.size(); ++k)
        if (a(k - 1) > a(k)) {
            inorder = 0;
            break;
        }
    if (verbose != 1) return;
    if (inorder == 0) {
        problem_terminal(Banner::BAS, {std::string(tag) + " A not sorted @@@@@@@@@@@"});
    } else {
        echo_tag(tag);
        say4("... Sorted array is OK");
        echo_tag(tag);
    }
}

// Ten values to a line, each in exponent form 15 wide with 5 digits.
void print_array(Span1<const double> a) {
    std::vector<ff::Item> items(a.begin(), a.end());
    say(ff::format("(10e15.5)", items));
}

enum class Method { Quick, Shell };

// b is the companion when with_b; only its first a.size() elements move.
void driver(Span1<double> a, Span1<double> b, bool with_b, int verbose, const char* tag, Method method) {
    const int n = static_cast<int>(a.size());
    double* bp = with_b ? b.data() : nullptr;
    if (verbose == 1) {
        echo_tag(tag);
        say4("... Origin array is ==");
        print_array(a);
        if (with_b) {
            say4("... Origin array is ==");
            print_array(b);
        }
    }
    int inorder = 1;
    if (method == Method::Quick)
        QuickCheck1(a, inorder, 0);
    else
        ShellCheck1(a, inorder, 0);
    if (inorder == 0) {
        if (method == Method::Quick)
            quicksort(a.data(), bp, n);
        else
            shellsort(a.data(), bp, n);
    }
    if (verbose == 1) {
        say4("... Sorted array is ==");
        print_array(a);
        if (with_b) {
            say4("... Sorted array is ==");
            print_array(b);
        }
        echo_tag(tag);
    }
}

}  // namespace

namespace detail {
std::vector<int> shell_gaps(int n) {
    std::vector<int> gaps;
    for (long long g = n / 2; g > 0; g = (g == 2) ? 1 : 5 * g / 11) gaps.push_back(static_cast<int>(g));
    return gaps;
}
}  // namespace detail

void q_partition(Span1<double> a, int& marker) {
    marker = a.empty() ? 1 : partition(a.data(), nullptr, static_cast<int>(a.size()));
}

void quick_sort1(Span1<double> a, int n) { quicksort(a.data(), nullptr, clamp_n(n, a.size())); }

void QuickCheck1(Span1<const double> a, int& inorder, int verbose) { check(a, inorder, verbose, "[QuickCheck1]"); }

void QuickNSort1(Span1<double> a, int verbose) { driver(a, {}, false, verbose, "[QuickNSort1]", Method::Quick); }

void q2partition(Span1<double> a, Span1<double> b, int n, int& marker) {
    n = clamp_n(n, std::min(a.size(), b.size()));
    marker = n == 0 ? 1 : partition(a.data(), b.data(), n);
}

void quick_sort2(Span1<double> a, Span1<double> b, int n) {
    quicksort(a.data(), b.data(), clamp_n(n, std::min(a.size(), b.size())));
}

void QuickNSort2(Span1<double> a, Span1<double> b, int verbose) {
    if (a.size() != b.size()) {
        problem_terminal(Banner::BAS, {"[Quick_Sort2] A & B ==> sizes are diff"});
        return;
    }
    driver(a, b, true, verbose, "[QuickNSort2]", Method::Quick);
}

void ShellCheck1(Span1<const double> a, int& inorder, int verbose) { check(a, inorder, verbose, "[ShellCheck1]"); }

void shell_sort1(Span1<double> a, int n) { shellsort(a.data(), nullptr, clamp_n(n, a.size())); }

void ShellNSort1(Span1<double> a, int verbose) { driver(a, {}, false, verbose, "[ShellNSort1]", Method::Shell); }

void shell_sort2(Span1<double> a, Span1<double> b, int n) {
    shellsort(a.data(), b.data(), clamp_n(n, std::min(a.size(), b.size())));
}

void ShellNSort2(Span1<double> a, Span1<double> b, int verbose) {
    // Only b(1..n) moves, n the size of a; a shorter b cannot carry a along.
    if (b.size() < a.size()) {
        problem_terminal(Banner::BAS, {msg38("[ShellNSort2] B is shorter than A ")});
        return;
    }
    driver(a, b, true, verbose, "[ShellNSort2]", Method::Shell);
}

}  // namespace vesk
