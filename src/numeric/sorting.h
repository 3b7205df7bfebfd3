#pragma once
// Sorting in place into ascending order: quicksort (first element as pivot)
// and Shell sort, each with a companion array carried along in the second
// form. The drivers check the order first and leave an ordered array
// untouched.

#include <vector>

#include "common/array1.h"

namespace vesk {

// qsortmodv01
void q_partition(Span1<double> a, int& marker);
void quick_sort1(Span1<double> a, int n);
void QuickCheck1(Span1<const double> a, int& inorder, int verbose = 0);
void QuickNSort1(Span1<double> a, int verbose = 0);
// qsortmodv02
void q2partition(Span1<double> a, Span1<double> b, int n, int& marker);
void quick_sort2(Span1<double> a, Span1<double> b, int n);
void QuickNSort2(Span1<double> a, Span1<double> b, int verbose = 0);
// shellsorted
void ShellCheck1(Span1<const double> a, int& inorder, int verbose = 0);
void shell_sort1(Span1<double> a, int n);
void ShellNSort1(Span1<double> a, int verbose = 0);
// shelltosort
void shell_sort2(Span1<double> a, Span1<double> b, int n);
void ShellNSort2(Span1<double> a, Span1<double> b, int verbose = 0);

namespace detail {
// The gaps of the Shell sort for n elements: n/2, then 5/11 of the previous
// gap, 2 followed by 1, ending with a pass of gap 1.
std::vector<int> shell_gaps(int n);
}  // namespace detail

}  // namespace vesk
