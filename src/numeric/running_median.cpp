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

void MedianArray(Span1<double> medianarray, Span1<const double> x__array, int width, int& flag, int verbose) {
    const int N = x__array.size();
    flag = 1;
    if (medianarray.size() < x__array.size()) {
        problem_terminal(Banner::BAS, {msg38("[MedianArray] output shorter than input")});
        return;
    }
    std::fill(medianarray.begin(), medianarray.begin() + N, 0.0);
    const int half = std::max(width / 2, 3);
    // An empty window (width below 1) has no median to give.
    if (width >= 1 && N - half >= half) {
        const int pick = std::max(width / 2, 1);  // of the sorted window: one below the middle for an odd width
        Vec1<double> colarray(static_cast<std::size_t>(width));
        for (int j = 1; j <= N - 2 * half + 1; ++j) {
            for (int k = 1; k <= width; ++k) {
                const int src = j + k - 1;
                colarray(k) = src <= N ? x__array(src) : colarray(k - 1);
            }
            std::nth_element(colarray.begin(), colarray.begin() + (pick - 1), colarray.end());
            medianarray(j + half - 1) = colarray(pick);
        }
    }
    if (verbose == 1) {
        echo_tag("[MedianArray]");
        say4("... Computed!");
        echo_tag("[MedianArray]");
    }
}

void SmoothMedia(Span1<double> smoothmedia, Span1<const double> x__array, int width, int& flag, int verbose) {
    MedianArray(smoothmedia, x__array, width, flag, verbose);
    const int N = x__array.size();
    if (N == 0 || smoothmedia.size() < x__array.size()) return;
    const Span1<const double> x = x__array;
    const Span1<double> out = smoothmedia;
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
    const Span1<double> W(win);
    W(1) = 3.0 * x(1) - 2.0 * x(2);
    for (int k = 2; k <= L; ++k) W(k) = x(k - 1);
    out(1) = window_median(win);
    W(1) = 3.0 * x(N) - 2.0 * x(N - 1);
    for (int k = 2; k <= L; ++k) W(k) = x(N - k + 2);
    out(N) = window_median(win);
}

}  // namespace vesk
