#include "numeric/index_search.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/constants.h"
#include "common/fortran_format.h"
#include "common/messages.h"

namespace vesk {

void FindBIindex(Span1<const double> inpvecxx, Span1<const double> inpvecyy, Span1<double> outwwbin,
                 const std::string& logfile, int& iskeepon, int /*verbose*/) {
    const int N = inpvecxx.size();
    const int M = std::min(inpvecyy.size(), outwwbin.size());
    const Span1<const double> X = inpvecxx, Y = inpvecyy;

    for (int k = 2; k <= N; ++k) {
        if (X(k) - X(k - 1) <= 0.0) {
            problem(Banner::FIT, {"[FindBIindex] inpvecxx not monotonic @"}, logfile);
            iskeepon = 0;
            return;
        }
    }

    // Pass limit: log2 of the table length, the logarithm taken in single
    // precision as the limit has always been defined.
    const int P = N > 0 ? static_cast<int>(static_cast<double>(std::log(static_cast<float>(N))) / kLn2 + 0.5) : 0;

    // Brackets of every target t = 1 .. M, narrowed together pass by pass.
    Vec1<int> lower(static_cast<std::size_t>(M), 0), upper(static_cast<std::size_t>(M), N - 1),
        mid(static_cast<std::size_t>(M));
    for (int pass = 1;; ++pass) {
        bool any_above = false;
        for (int t = 1; t <= M; ++t) {
            mid(t) = (lower(t) + upper(t)) / 2;
            // mid + 1 <= N always holds: upper starts at N - 1 and only falls.
            if (N >= 1 && Y(t) >= X(mid(t) + 1)) any_above = true;
        }
        if (any_above) {
            for (int t = 1; t <= M; ++t)
                if (mid(t) >= 1 && Y(t) >= X(mid(t))) lower(t) = mid(t);
        }
        int width = INT_MIN;
        for (int t = 1; t <= M; ++t) {
            if (N >= 1 && X(mid(t) + 1) > Y(t)) upper(t) = mid(t);
            width = std::max(width, upper(t) - lower(t));
        }
        if (pass > P + 1) {
            say4("binary search failed");
            problem(Banner::FIT, {"[FindBIindex] Binary search has failed"}, logfile);
            say4("iterativ: " + ff::I(pass, 5));
            iskeepon = 0;
            return;
        }
        if (width == 1 && pass >= P) break;
    }

    for (int t = 1; t <= M; ++t) {
        // A bracket that never left entry 0 lies in (or below) the first
        // interval: its position comes from that interval.
        const int L = std::max(lower(t), 1);
        outwwbin(t) = L + (Y(t) - X(L)) / (X(L + 1) - X(L));
    }
}

void finterpolar(Span1<const double> values, Span1<const double> positions, Span1<double> results) {
    const int n = values.size();
    const int m = std::min(positions.size(), results.size());
    if (n == 0) return;
    const Span1<const double> V = values;
    Vec1<double> out(static_cast<std::size_t>(m), V(1));
    if (n >= 2) {
        int k = 1;
        for (int j = 1; j <= m; ++j) {
            const double p = positions(j);
            if (p <= k) {
                out(j) = V(k);
                continue;
            }
            while (k < n - 2 && p > k + 1) ++k;
            out(j) = V(k) + (V(k + 1) - V(k)) * (p - k);
        }
    }
    std::copy(out.begin(), out.end(), results.begin());
}

}  // namespace vesk
