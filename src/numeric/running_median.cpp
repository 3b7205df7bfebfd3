#include "numeric/running_median.h"

#include <algorithm>
#include <vector>

#include "common/messages.h"
#include "common/text.h"
#include "numeric/vector_stats.h"

namespace vesk {

namespace {

// Median of every element (floor -1e30), as the end windows take it.
double window_median(const std::vector<double>& v) {
    double med = -999.0;
    Med1_Vector(v, -1.0e30, med, static_cast<int>(v.size()), 1, 0);
    return med;
}

}  // namespace

void MedianArray(std::span<double> medianarray, std::span<const double> x__array, int width, int& flag,
                 int verbose) {
    const int N = static_cast<int>(x__array.size());
    flag = 1;
    if (medianarray.size() < x__array.size()) {
        problem_terminal(Banner::BAS, {msg38("[MedianArray] output shorter than input")});
        return;
    }
    std::fill(medianarray.begin(), medianarray.begin() + N, 0.0);
    const int half = std::max(width / 2, 3);
    // An empty window (width below 1) has no median to give.
    if (width >= 1 && N - half >= half) {
        const auto pick = static_cast<std::ptrdiff_t>(std::max(width / 2, 1) - 1);  // zero-based
        std::vector<double> colarray(static_cast<std::size_t>(width));
        for (int j = 1; j <= N - 2 * half + 1; ++j) {
            for (int k = 1; k <= width; ++k) {
                const int src = j + k - 1;
                colarray[static_cast<std::size_t>(k - 1)] =
                    src <= N ? x__array[static_cast<std::size_t>(src - 1)] : colarray[static_cast<std::size_t>(k - 2)];
            }
            std::nth_element(colarray.begin(), colarray.begin() + pick, colarray.end());
            medianarray[static_cast<std::size_t>(j + half - 2)] = colarray[static_cast<std::size_t>(pick)];
        }
    }
    if (verbose == 1) {
        echo_tag("[MedianArray]");
        say4("... Computed!");
        echo_tag("[MedianArray]");
    }
}

void SmoothMedia(std::span<double> smoothmedia, std::span<const double> x__array, int width, int& flag,
                 int verbose) {
    MedianArray(smoothmedia, x__array, width, flag, verbose);
    const int N = static_cast<int>(x__array.size());
    if (N == 0 || smoothmedia.size() < x__array.size()) return;
    auto x = [&](int i) { return x__array[static_cast<std::size_t>(i - 1)]; };
    auto out = [&](int i) -> double& { return smoothmedia[static_cast<std::size_t>(i - 1)]; };
    if (N == 1) {
        out(1) = x(1);
        return;
    }

    // Growing windows of 2t + 3 points from each end, cut to the vector.
    std::vector<double> win;
    for (int t = 0; t <= std::max(width, 1) - 1; ++t) {
        const int m = std::min(2 * t + 3, N);
        if (t + 1 <= N) {
            win.assign(x__array.begin(), x__array.begin() + m);
            out(t + 1) = window_median(win);
        }
        if (N - 1 - t >= 1) {
            win.assign(x__array.end() - m, x__array.end());
            out(N - 1 - t) = window_median(win);
        }
    }

    // End points: one point extrapolated beyond the end, then the first
    // L - 1 points from that end.
    int L = width < 1 ? 3 : (width % 2 == 0 ? width + 1 : width + 2);
    L = std::min(L, N + 1);
    win.assign(static_cast<std::size_t>(L), 0.0);
    win[0] = 3.0 * x(1) - 2.0 * x(2);
    for (int k = 2; k <= L; ++k) win[static_cast<std::size_t>(k - 1)] = x(k - 1);
    out(1) = window_median(win);
    win[0] = 3.0 * x(N) - 2.0 * x(N - 1);
    for (int k = 2; k <= L; ++k) win[static_cast<std::size_t>(k - 1)] = x(N - k + 2);
    out(N) = window_median(win);
}

}  // namespace vesk
