#pragma once
// One-based view of a column-major block of rows x cols values: what a
// routine takes at its boundary for a two-dimensional result, made without
// copying from a whole Mat1 or from some of its columns (a routine filling
// one column of a larger array gets a view of that column alone). Element
// (i, j) and (i + 1, j) are neighbours; column j is column(j), a Span1.

#include <cassert>
#include <cstddef>
#include <type_traits>

#include "common/array1.h"

namespace vesk {

template <class T>
class Span2 {
public:
    using value_type = std::remove_cv_t<T>;

    constexpr Span2() = default;
    constexpr Span2(T* p, std::size_t rows, std::size_t cols) : p_(p), r_(rows), c_(cols) {}
    Span2(Mat1<value_type>& m)
        : p_(m.data()), r_(static_cast<std::size_t>(m.rows())), c_(static_cast<std::size_t>(m.cols())) {}
    Span2(const Mat1<value_type>& m) requires std::is_const_v<T>
        : p_(m.data()), r_(static_cast<std::size_t>(m.rows())), c_(static_cast<std::size_t>(m.cols())) {}
    // Columns first .. first + count - 1 of a Mat1, with their first rows rows.
    static Span2 columns(Mat1<value_type>& m, std::ptrdiff_t first, std::size_t count, std::size_t rows) {
        assert(first >= 1 && static_cast<std::size_t>(first - 1) + count <= static_cast<std::size_t>(m.cols()));
        assert(rows <= static_cast<std::size_t>(m.rows()) &&
               (count <= 1 || rows == static_cast<std::size_t>(m.rows())));
        return Span2(m.col(first), rows, count);
    }

    T& operator()(std::ptrdiff_t i, std::ptrdiff_t j) const {
        assert(i >= 1 && static_cast<std::size_t>(i) <= r_ && j >= 1 && static_cast<std::size_t>(j) <= c_);
        return p_[static_cast<std::size_t>(j - 1) * r_ + static_cast<std::size_t>(i - 1)];
    }
    int rows() const { return static_cast<int>(r_); }
    int cols() const { return static_cast<int>(c_); }
    std::size_t count() const { return r_ * c_; }
    T* data() const { return p_; }
    Span1<T> column(std::ptrdiff_t j) const {
        assert(j >= 1 && static_cast<std::size_t>(j) <= c_);
        return Span1<T>(p_ + static_cast<std::size_t>(j - 1) * r_, r_);
    }
    // All elements, column after column.
    Span1<T> all() const { return Span1<T>(p_, r_ * c_); }

private:
    T* p_ = nullptr;
    std::size_t r_ = 0, c_ = 0;
};

}  // namespace vesk
