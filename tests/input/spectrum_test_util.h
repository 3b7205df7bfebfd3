#pragma once
// Small spectrum files made on the spot for the reader tests: FITS images
// and tables written with the FITS library, text tables, and the synthetic
// test data of tools/make_testdata run into a directory of the test's own.

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/array1.h"
#include "testkit.h"

namespace vesk::testutil {

// The four observed arrays with the capacity the main program gives them.
struct Observed {
    explicit Observed(int capacity = 20000)
        : lambda(capacity, 7.0), fluxes(capacity, 7.0), errors(capacity, 7.0), flags(capacity, 7.0) {}
    Vec1<double> lambda, fluxes, errors, flags;
};

using KeyValue = std::variant<double, std::string>;
using Keys = std::vector<std::pair<std::string, KeyValue>>;

// A FITS image of rows.size() rows (a one-dimensional image when one_d) with
// the given header keywords.
inline void write_image(const std::string& path, const std::vector<std::vector<float>>& rows, const Keys& keys,
                        bool one_d = false) {
    std::filesystem::remove(path);
    fitsfile* f = nullptr;
    int st = 0;
    ffdkinit(&f, path.c_str(), &st);
    long naxes[2] = {static_cast<long>(rows.at(0).size()), static_cast<long>(rows.size())};
    ffcrim(f, FLOAT_IMG, one_d ? 1 : 2, naxes, &st);
    for (const auto& [k, v] : keys) {
        if (std::holds_alternative<double>(v))
            ffpkyd(f, k.c_str(), std::get<double>(v), 10, nullptr, &st);
        else
            ffpkys(f, k.c_str(), const_cast<char*>(std::get<std::string>(v).c_str()), "row label", &st);
    }
    std::vector<float> all;
    for (const auto& r : rows) all.insert(all.end(), r.begin(), r.end());
    ffppre(f, 0, 1, static_cast<LONGLONG>(all.size()), all.data(), &st);
    ffclos(f, &st);
    ASSERT_EQ(st, 0) << "writing " << path;
}

// A FITS binary table in the first extension, one column per name (all
// single-precision reals).
inline void write_table(const std::string& path, const std::vector<std::string>& names,
                        const std::vector<std::vector<float>>& columns) {
    std::filesystem::remove(path);
    fitsfile* f = nullptr;
    int st = 0;
    ffdkinit(&f, path.c_str(), &st);
    long naxes[1] = {0};
    ffcrim(f, FLOAT_IMG, 0, naxes, &st);
    std::vector<char*> ttype, tform;
    std::string e = "1E";
    for (const auto& n : names) {
        ttype.push_back(const_cast<char*>(n.c_str()));
        tform.push_back(e.data());
    }
    const LONGLONG nrows = static_cast<LONGLONG>(columns.at(0).size());
    ffcrtb(f, BINARY_TBL, nrows, static_cast<int>(names.size()), ttype.data(), tform.data(), nullptr, "SPEC", &st);
    for (std::size_t c = 0; c < columns.size(); ++c)
        ffpcle(f, static_cast<int>(c + 1), 1, 1, nrows, const_cast<float*>(columns[c].data()), &st);
    ffclos(f, &st);
    ASSERT_EQ(st, 0) << "writing " << path;
}

// n points from `start` in steps of `step`, the value of column c at point
// i being a simple function of both, joined by `sep`.
inline std::string text_table(int n, int ncol, double start = 4000.0, double step = 1.0, const std::string& sep = " ") {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        s += std::to_string(start + step * (i - 1));
        if (ncol >= 2) s += sep + std::to_string(100.0 + i);
        if (ncol >= 3) s += sep + std::to_string(0.5 + 0.001 * i);
        if (ncol >= 4) s += sep + std::to_string(i % 7 == 0 ? 1 : 0);
        for (int c = 5; c <= ncol; ++c) s += sep + "9.5";
        s += "\n";
    }
    return s;
}

// Runs the test-data tool into `dir` once; false when it failed.
inline bool make_testdata(const std::string& dir) {
    const std::string cmd = std::string("'") + VESK_MAKE_TESTDATA + "' '" + dir + "' > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace vesk::testutil
