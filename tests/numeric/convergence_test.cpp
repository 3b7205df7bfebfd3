#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numeric/convergence.h"

namespace vesk {
namespace {

struct Population {
    Mat1<double> mean, var;
    std::vector<int> changed, marks;
    std::vector<double> r;
    double stat = -1;
    int avg = -1, par = -1, prob = -1;
    std::string text;
    Population(const std::vector<std::vector<double>>& means, const std::vector<std::vector<double>>& vars,
               std::vector<int> nchanged, std::vector<int> mk)
        : mean(means.size(), means[0].size()), var(means.size(), means[0].size()), changed(std::move(nchanged)),
          marks(std::move(mk)), r(means[0].size(), -1) {
        for (std::size_t i = 0; i < means.size(); ++i)
            for (std::size_t j = 0; j < means[0].size(); ++j) {
                mean(i + 1, j + 1) = means[i][j];
                var(i + 1, j + 1) = vars[i][j];
            }
    }
    void run(int n, double limit) {
        testing::internal::CaptureStdout();
        ConvergenceC(n, mean.rows(), mean.cols(), mean, var, limit, r, stat, avg, par, prob, changed, marks);
        text = testing::internal::GetCapturedStdout();
    }
};

TEST(ConvergenceC, ScaleReductionPerParameter) {
    // Parameter 1: means 1 and 3, variances 1 -> R = 2.9. Parameter 2: the
    // individuals agree -> R = (n - 1) / n. The third row is inactive.
    Population p({{1, 5}, {3, 5}, {1000, -7}}, {{1, 2}, {1, 2}, {-5, -5}}, {1, 4, 0}, {1, 1});
    p.run(10, 3.0);
    EXPECT_NEAR(p.r[0], 2.9, 1e-12);
    EXPECT_NEAR(p.r[1], 0.9, 1e-12);
    EXPECT_NEAR(p.stat, (2.9 + 0.9) / 2, 1e-12);
    EXPECT_EQ(p.avg, 1);
    EXPECT_EQ(p.par, 1);
    EXPECT_EQ(p.prob, 0);
    EXPECT_EQ(p.text, "");

    // A limit between the two: the marked first parameter fails while the
    // mean 1.9 passes; unmarked, the parameter test passes too.
    p.run(10, 2.0);
    EXPECT_EQ(p.par, 0);
    EXPECT_EQ(p.avg, 1);
    p.marks = {0, 1};
    p.run(10, 2.0);
    EXPECT_EQ(p.par, 1);
}

TEST(ConvergenceC, ProblemsAndSentinel) {
    // No positive within-individual variance in parameter 2.
    Population p({{1, 5}, {3, 6}}, {{1, 0}, {1, 0}}, {1, 1}, {1, 1});
    p.run(10, 1.5);
    const double S0 = 2 * 10 * 1.5 + 9999;
    EXPECT_EQ(p.r[1], S0);
    EXPECT_EQ(p.prob, 1);
    EXPECT_EQ(p.avg, 0);
    EXPECT_EQ(p.par, 0);
    EXPECT_EQ(p.text,
              "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [ConvergenceC] Convergence PROBLEM @@@\n"
              "    [ConvergenceC] Within <=   1  0.000000\n");

    // One active individual: a message, the sentinel, flags passed.
    Population q({{1, 5}, {3, 6}}, {{1, 1}, {1, 1}}, {1, 0}, {1, 1});
    q.run(10, 1.5);
    EXPECT_EQ(q.text, "    ... Problem with convergence no change in the individuals\n");
    EXPECT_EQ(q.r, (std::vector<double>{S0, S0}));
    EXPECT_EQ(q.avg, 1);
    EXPECT_EQ(q.par, 1);
    EXPECT_EQ(q.stat, -1);

    // No samples yet: no statistic can be formed.
    Population z({{1, 5}, {3, 6}}, {{1, 1}, {1, 1}}, {1, 1}, {1, 1});
    z.run(0, 1.5);
    EXPECT_EQ(z.r, (std::vector<double>{S0, S0}));
    EXPECT_EQ(z.avg, 0);
}

}  // namespace
}  // namespace vesk
