/*
 * Tests whether a set of chains has settled by comparing, parameter by parameter, the scatter
 * between chains with the scatter within them. The routine counts the active rows, forms one
 * statistic per column and then their mean. Both ok flags start at 1 and are lowered when a test
 * fails.
 */
#include "numeric/convergence.h"

#include <algorithm>
#include <string>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"

namespace vesk {

void ConvergenceC(int n, int NP, int D, const Mat1<double>& paramave, const Mat1<double>& variances, double limit,
                  Span1<double> gr_r_vec, double& mean_stat, int& average_ok, int& params_ok, int& problem,
                  Span1<const int> nchanged, Span1<const int> marks) {
    average_ok = 1;
    params_ok = 1;
    problem = 0;
    // Stands in where no statistic can be formed, and is large enough to fail an ordinary limit: D
    // = 10 and limit = 1.1 give 10109.
    const double S0 = static_cast<double>(D * 10) * limit + 9999.0;
    // Rows and columns beyond what the arrays hold do not exist.
    NP = std::min({NP, paramave.rows(), variances.rows(), nchanged.size()});
    const int Dk = std::max(0, std::min({D, paramave.cols(), variances.cols(), gr_r_vec.size(), marks.size()}));

    int m = 0;
    for (int i = 1; i <= NP; ++i)
        if (nchanged(i) > 0) ++m;
    // At least two active rows are needed, because the between-chain term divides by m - 1.
    if (NP <= 0 || m <= 1) {
        say4("... Problem with convergence no change in the individuals");
        for (int j = 1; j <= Dk; ++j) gr_r_vec(j) = S0;
        return;
    }

    int c = 0;
    double sum = 0.0;
    for (int j = 1; j <= Dk; ++j) {
        double smean = 0.0, svar = 0.0;
        for (int i = 1; i <= NP; ++i) {
            if (nchanged(i) <= 0) continue;
            smean += paramave(i, j);
            svar += variances(i, j);
        }
        const double xbar = smean / m;
        double S = 0.0;
        for (int i = 1; i <= NP; ++i) {
            if (nchanged(i) <= 0) continue;
            const double d = paramave(i, j) - xbar;
            S += d * d;
        }
        const double W = svar / m;
        double R;
        if (W <= 0.0 && n > 0) {
            problem_terminal(Banner::BAS, {"[ConvergenceC] Convergence PROBLEM @@@",
                                           "[ConvergenceC] Within <= " + ff::I(j - 1, 3) + " " + ff::F(W, 9, 6)});
            problem = 1;
            R = S0;
        } else if (n <= 0) {
            // Without samples there is no statistic to form.
            R = S0;
        } else {
            // Single precision is part of the defined result; a double here would change the last
            // digits of R. With n = 100, m = 5, S = 0.04 and W = 0.5, ratio is 25, B is 1 and R is
            // 1.01.
            const float ratio = static_cast<float>(n) / static_cast<float>(m - 1);
            const double B = static_cast<double>(ratio) * S;
            R = ((static_cast<double>(n - 1) / n) * W + B / n) / W;
        }
        gr_r_vec(j) = R;
        // A NaN or non-positive R enters neither the mean nor the limit test.
        if (R > 0.0) {
            ++c;
            sum += R;
            if (R > limit && marks(j) == 1) params_ok = 0;
        }
    }
    mean_stat = c > 0 ? sum / static_cast<double>(static_cast<float>(D)) : S0;
    if (mean_stat > limit) average_ok = 0;
    if (c == 0) params_ok = 0;
}

}  // namespace vesk
