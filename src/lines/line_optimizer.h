#pragma once
// The optimiser of the emission-line fit: a bounded differential-evolution
// search with a population of 30, current-to-best mutation with a random
// combination factor, binomial crossover, clipping to the bounds, and a
// selection that also accepts a worse trial with an annealing probability.
// It runs in passes of G generations and stops after a pass when the
// trajectories of the members pass a scale-reduction test in every
// parameter, or after 10000 generations.
//
// Every draw comes from the process-wide generator, which is never seeded
// here: a line fit continues the stream where the previous user left it.

#include <cstddef>

#include "common/array1.h"

namespace vesk {

inline constexpr int kLinePop = 30;      // members of the population
inline constexpr int kLineParMax = 14;   // parameters of a group: four lines, offset, velocity
inline constexpr int kLineBounds = 16;   // room of the bound vectors

// The objective: fills model (n points) and value for the vector (npar
// parameters) and changes nothing else.
using LineObjective = void (*)(Span1<const double> vector, Span1<const double> x, Span1<const double> y,
                               Span1<const double> w, Span1<double> model, int n, int npar, double& value);

// An objective that evaluates several vectors in one call: values[j] for
// the count vectors at vectors + j * stride and, when models is not null,
// the model of vector j at pixel i (0-based) in models[i * ld + j]. It is
// handed its context back and changes nothing else.
struct LineBatchObjective {
    void (*evaluate)(const void* context, const double* vectors, std::size_t stride, int count, double* values,
                     double* models, std::size_t ld) = nullptr;
    const void* context = nullptr;
};

// Settings and results of the line fits, kept between calls. These are the
// line fit's own; the synthesis has values of the same names of its own.
struct ReadHeader {
    double mutation = 0.9;                 // F, never changed
    double cruzover = 0.9;                 // K: the draw of the last generation
    Vec1<int> demethod = Vec1<int>{0, 1, 0};  // F fixed, K drawn every generation
    Vec1<double> parv_min = Vec1<double>(kLineBounds, 0.0);
    Vec1<double> parv_max = Vec1<double>(kLineBounds, 0.0);
    Vec1<double> best_ind = Vec1<double>(kLineParMax, 0.0);  // seed on entry, best vector on return
    double best_val = 0.0;
    int num_eval = 0;
    Mat1<double> popxbest = Mat1<double>(kLinePop, kLineParMax, -999.0);  // final population of the last group
};

// The process-wide block of the line fits.
ReadHeader& read_header();

// Ranks of a set of draws: element i is 1 + the number of draws below u(i)
// + the number of earlier draws equal to it, so the result is always a
// permutation of 1 .. n.
Vec1<int> rank_draws(Span1<const double> u);
// A random permutation of 1 .. n from n consecutive draws.
Vec1<int> mudarind(int n);

// The annealing test of the selection: exp(a) > u, with the exponential
// the line fit takes throughout (lane_exp.h: within a few units of the last
// place, arguments below -700 taken as -700).
bool annealing_accepts(double a, double u);

// Scale-reduction test over the trajectories of all NP members: sums and
// sumsq (NP x npar) hold each member's running sums of its values and of
// their squares over n generations. With the member means
// m(i,j) = sums(i,j) / n and variances s2(i,j) = |sumsq(i,j) - n m^2| / (n - 1),
// both rounded to single precision, W = mean over i of s2, mbar = mean of m,
// B = sum over i of (m - mbar)^2:
//   R(j) = ((n - 1) / n W + B n / (NP - 1) / n) / W,
// or 10 npar R_lim + 9999 when W <= 0. True when every R(j) <= R_lim;
// n <= 1 is never converged.
bool convergencec(int n, const Mat1<double>& sums, const Mat1<double>& sumsq, double R_lim, Span1<double> R);

// One call of the optimiser. Per generation, with K one draw and F fixed:
//   trial(i) = old(i) + K (best - old(i)) + F (old(p1(i)) - old(p2(i))),
// p1 a random permutation and p2 the same shifted cyclically by 1 .. 4
// places; each trial parameter is kept where a draw is below CR, else the
// old value; trials are clipped to the bounds. A better trial replaces its
// member; a worse one does so when exp(-(v_trial - v_member) / (2 T)) exceeds
// a draw, unless the member holds the best. Passes of G generations end
// when the test converges (a seeded call runs at least 400 generations) or
// after 10000. random_start 1: every member random; 0: member 1 starts from
// the incoming best_ind; member 2 starts every line at 1.2 max(y) and the
// finest step of x. Population, curves, sums and sumsq
// are resized to NP x npar (curves NP x n). num_eval counts the evaluations
// of the start and of the generations (NP + NP * n_gen).
void de_optimized(LineObjective objective, int npar, Span1<const double> parv_min, Span1<const double> parv_max,
                  int NP, int G, double F, double CR, double& K, Span1<double> best_ind, double& best_val,
                  int& num_eval, double T, Span1<const double> x, Span1<const double> y, Span1<const double> w,
                  Mat1<double>& curves, int n, Mat1<double>& population, Mat1<double>& sums, Mat1<double>& sumsq,
                  int random_start, int& n_gen, double R_lim);
// The same search with an objective that takes a whole generation at once
// (the trials of a generation do not depend on one another's selection, so
// the values, the draws and the results are those of one-by-one calls).
void de_optimized(const LineBatchObjective& objective, int npar, Span1<const double> parv_min,
                  Span1<const double> parv_max, int NP, int G, double F, double CR, double& K, Span1<double> best_ind,
                  double& best_val, int& num_eval, double T, Span1<const double> x, Span1<const double> y,
                  Span1<const double> w, Mat1<double>& curves, int n, Mat1<double>& population, Mat1<double>& sums,
                  Mat1<double>& sumsq, int random_start, int& n_gen, double R_lim);

}  // namespace vesk
