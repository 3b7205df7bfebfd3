/*
 * Fills a vector with random non-negative weights that add up to 1. It first draws a random
 * permutation of the slots, then hands out shares of the remaining weight along it, and gives the
 * slot at its end whatever is left. The draws come from platform::random_number, so a call also
 * moves that generator on for its next user.
 */
#include "synthesis/generate_pop.h"

#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"

namespace vesk {

void GeneratePop(Span1<double> popx_vec, double limit, int /*seed*/, int verbose) {
    const int n = popx_vec.size();
    if (verbose == 1) {
        say_blank();
        say4("[GeneratePop]");
    }
    if (n < 1) return;
    for (int i = 1; i <= n; ++i) popx_vec(i) = 0.0;
    Vec1<double> ind_x(static_cast<std::size_t>(n), -999.0);
    // A candidate is redrawn while it already occurs in the order; the table
    // of taken values answers that question without a search.
    std::vector<char> taken(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i) {
        int c;
        do {
            // The cast truncates, so a draw below 1 gives a number in 1 .. n: with n = 5, a draw
            // of 0.37 gives int(1.85) + 1 = 2.
            c = static_cast<int>(n * platform::random_number()) + 1;
        } while (taken[static_cast<std::size_t>(c)]);
        taken[static_cast<std::size_t>(c)] = 1;
        ind_x(i) = c;
    }
    auto trace = [&](int e, double a) {
        if (verbose == 1) say4("i == " + ff::tI(e) + ff::F(a, 15, 5));
    };
    double total = 0.0;
    if (limit > 0.0) {
        // With limit 0.5, shares of 0.4 and then 0.3 bring the total to 0.7, which stops the loop;
        // the last slot gets 0.3 and the slots not reached stay 0.
        for (int i = 1; i <= n - 1 && limit >= total; ++i) {
            const int e = static_cast<int>(ind_x(i));
            double a;
            do {
                a = (1.0 - total) * platform::random_number();
            } while (!(a <= limit));
            popx_vec(e) = a;
            total += a;
            trace(e, a);
        }
    }
    const int last = static_cast<int>(ind_x(n));
    popx_vec(last) = 1.0 - total;
    trace(last, 1.0 - total);

    if (verbose != 1) return;
    const std::string rule(109, '-');
    say4(rule);
    say4("|" + std::string(38, ' ') + "     - Population Vector -     " + std::string(38, ' ') + "|");
    say4(rule);
    // frac is nonzero when n is no multiple of 5 and adds the partly filled row: n = 12 gives 0.4
    // and 3 rows.
    const float frac = static_cast<float>(n) / 5.0f - static_cast<float>(n / 5);
    const int rows = n / 5 + (frac > 0.0f ? 1 : 0);
    say("      Pop Vec ==> " + ff::I(5, 12) + ff::I(rows, 12) + ff::F(frac, 15, 4) + ff::I(n, 8));
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) sum += popx_vec(j);
    say("      Sum Pop ==> " + ff::F(sum, 12, 8));
    say_blank();
    for (int k = 1; k <= rows; ++k) {
        std::string a = "  Pop #    | par#", b = "  par ==> " + std::string(7, ' ');
        for (int j = 5 * k - 4; j <= std::min(5 * k, n); ++j) {
            a += " " + ff::I(j, 15);
            b += " " + ff::E(100.0 * popx_vec(j), 15, 4);
        }
        say4(a);
        say4(b);
    }
    say4(rule);
    say4("[GeneratePop]");
}

}  // namespace vesk
