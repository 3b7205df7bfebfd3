#pragma once
// One-based arrays.
//
// The formulas, loop bounds and printed indices of this program count from
// 1, as its users and its file formats do. Arrays whose indices are computed
// with or printed are held in these types, so that every index in the code
// reads like the formula it implements; element (0) is never addressed.
// Storage is a std::vector sized to the data (for matrices one that starts
// on a cache line, large ones on large pages); data() gives the contiguous
// storage for library calls.

#include <cassert>
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/aligned.h"

namespace vesk {

template <class T>
class Vec1 {
public:
    Vec1() = default;
    explicit Vec1(std::size_t n, const T& v = T()) : d_(n, v) {}
    Vec1(std::initializer_list<T> il) : d_(il) {}
    explicit Vec1(std::vector<T> v) : d_(std::move(v)) {}

    T& operator()(std::ptrdiff_t i) { assert(i >= 1 && static_cast<std::size_t>(i) <= d_.size()); return d_[i - 1]; }
    const T& operator()(std::ptrdiff_t i) const { assert(i >= 1 && static_cast<std::size_t>(i) <= d_.size()); return d_[i - 1]; }

    int size() const { return static_cast<int>(d_.size()); }
    bool empty() const { return d_.empty(); }
    void resize(std::size_t n, const T& v = T()) { d_.resize(n, v); }
    void assign(std::size_t n, const T& v) { d_.assign(n, v); }
    void fill(const T& v) { std::fill(d_.begin(), d_.end(), v); }
    void clear() { d_.clear(); d_.shrink_to_fit(); }
    T* data() { return d_.data(); }
    const T* data() const { return d_.data(); }
    std::vector<T>& vec() { return d_; }
    const std::vector<T>& vec() const { return d_; }
    auto begin() { return d_.begin(); }
    auto end() { return d_.end(); }
    auto begin() const { return d_.begin(); }
    auto end() const { return d_.end(); }
    std::span<T> span() { return std::span<T>(d_); }
    std::span<const T> span() const { return std::span<const T>(d_); }
    operator std::span<T>() { return span(); }
    operator std::span<const T>() const { return span(); }
    bool operator==(const Vec1&) const = default;

private:
    std::vector<T> d_;
};

// One-based view of contiguous storage: what a routine takes at its boundary
// when it computes with indices. View(i) is element i, 1 <= i <= size(); the
// view neither owns nor resizes. It is made, without copying, from a Vec1, a
// std::vector, a std::span, a pointer and a count, or a column of a Mat1
// (Mat1::column), so a caller holding 0-based storage and a formula counting
// from 1 meet here instead of in hand-written "i - 1" re-indexing.
template <class T>
class Span1 {
public:
    using element_type = T;
    using value_type = std::remove_cv_t<T>;

    constexpr Span1() = default;
    constexpr Span1(T* p, std::size_t n) : p_(p), n_(n) {}
    template <class U>
        requires std::is_convertible_v<U (*)[], T (*)[]>
    constexpr Span1(std::span<U> s) : p_(s.data()), n_(s.size()) {}
    template <class U>
        requires std::is_convertible_v<U (*)[], T (*)[]>
    constexpr Span1(Span1<U> s) : p_(s.data()), n_(static_cast<std::size_t>(s.size())) {}
    Span1(std::vector<value_type>& v) : p_(v.data()), n_(v.size()) {}
    Span1(const std::vector<value_type>& v)
        requires std::is_const_v<T>
        : p_(v.data()), n_(v.size()) {}
    Span1(Vec1<value_type>& v) : p_(v.data()), n_(static_cast<std::size_t>(v.size())) {}
    Span1(const Vec1<value_type>& v)
        requires std::is_const_v<T>
        : p_(v.data()), n_(static_cast<std::size_t>(v.size())) {}

    T& operator()(std::ptrdiff_t i) const {
        assert(i >= 1 && static_cast<std::size_t>(i) <= n_);
        return p_[i - 1];
    }

    int size() const { return static_cast<int>(n_); }
    bool empty() const { return n_ == 0; }
    T* data() const { return p_; }
    T* begin() const { return p_; }
    T* end() const { return p_ + n_; }
    std::span<T> span() const { return std::span<T>(p_, n_); }
    operator std::span<T>() const { return span(); }
    // Elements first .. first + count - 1 (one-based first).
    Span1 sub(std::ptrdiff_t first, std::size_t count) const {
        assert(first >= 1 && static_cast<std::size_t>(first - 1) + count <= n_);
        return Span1(p_ + (first - 1), count);
    }
    // The first count elements.
    Span1 head(std::size_t count) const {
        assert(count <= n_);
        return Span1(p_, count);
    }

private:
    T* p_ = nullptr;
    std::size_t n_ = 0;
};

// Two-dimensional, column-major (element (i, j) and (i+1, j) are neighbours),
// indices from 1. Column j is a contiguous run of rows() values: col(j).
template <class T>
class Mat1 {
public:
    Mat1() = default;
    Mat1(std::size_t rows, std::size_t cols, const T& v = T()) : r_(rows), c_(cols), d_(rows * cols, v) {}

    T& operator()(std::ptrdiff_t i, std::ptrdiff_t j) { return d_[idx(i, j)]; }
    const T& operator()(std::ptrdiff_t i, std::ptrdiff_t j) const { return d_[idx(i, j)]; }

    int rows() const { return static_cast<int>(r_); }
    int cols() const { return static_cast<int>(c_); }
    bool empty() const { return d_.empty(); }
    void resize(std::size_t rows, std::size_t cols, const T& v = T()) { r_ = rows; c_ = cols; d_.assign(rows * cols, v); }
    void fill(const T& v) { std::fill(d_.begin(), d_.end(), v); }
    void clear() { r_ = c_ = 0; d_.clear(); d_.shrink_to_fit(); }
    T* col(std::ptrdiff_t j) { return d_.data() + (j - 1) * r_; }
    const T* col(std::ptrdiff_t j) const { return d_.data() + (j - 1) * r_; }
    Span1<T> column(std::ptrdiff_t j) { return Span1<T>(col(j), r_); }
    Span1<const T> column(std::ptrdiff_t j) const { return Span1<const T>(col(j), r_); }
    T* data() { return d_.data(); }
    const T* data() const { return d_.data(); }
    std::size_t count() const { return d_.size(); }
    std::span<T> span() { return std::span<T>(d_); }
    std::span<const T> span() const { return std::span<const T>(d_); }

private:
    std::size_t idx(std::ptrdiff_t i, std::ptrdiff_t j) const {
        assert(i >= 1 && static_cast<std::size_t>(i) <= r_ && j >= 1 && static_cast<std::size_t>(j) <= c_);
        return static_cast<std::size_t>(j - 1) * r_ + static_cast<std::size_t>(i - 1);
    }
    std::size_t r_ = 0, c_ = 0;
    std::vector<T, Aligned64<T>> d_;
};

// Three-dimensional, first index fastest, indices from 1.
template <class T>
class Cube1 {
public:
    Cube1() = default;
    Cube1(std::size_t n1, std::size_t n2, std::size_t n3, const T& v = T()) : n1_(n1), n2_(n2), n3_(n3), d_(n1 * n2 * n3, v) {}
    T& operator()(std::ptrdiff_t i, std::ptrdiff_t j, std::ptrdiff_t k) { return d_[idx(i, j, k)]; }
    const T& operator()(std::ptrdiff_t i, std::ptrdiff_t j, std::ptrdiff_t k) const { return d_[idx(i, j, k)]; }
    int extent(int dim) const { return static_cast<int>(dim == 1 ? n1_ : dim == 2 ? n2_ : n3_); }
    void fill(const T& v) { std::fill(d_.begin(), d_.end(), v); }
    std::size_t count() const { return d_.size(); }
    T* data() { return d_.data(); }

private:
    std::size_t idx(std::ptrdiff_t i, std::ptrdiff_t j, std::ptrdiff_t k) const {
        assert(i >= 1 && static_cast<std::size_t>(i) <= n1_ && j >= 1 && static_cast<std::size_t>(j) <= n2_ && k >= 1 &&
               static_cast<std::size_t>(k) <= n3_);
        return (static_cast<std::size_t>(k - 1) * n2_ + static_cast<std::size_t>(j - 1)) * n1_ + static_cast<std::size_t>(i - 1);
    }
    std::size_t n1_ = 0, n2_ = 0, n3_ = 0;
    std::vector<T, Aligned64<T>> d_;
};

}  // namespace vesk
