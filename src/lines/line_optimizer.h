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

#include "common/array1.h"

namespace vesk {

inline constexpr int kLinePop = 30;      // members of the population
inline constexpr int kLineParMax = 14;   // parameters of a group: four lines, offset, velocity
inline constexpr int kLineBounds = 16;   // room of the bound vectors

// The objective: fills model (n points) and value for the vector (npar
// parameters) and changes nothing else.
using LineObjective = void (*)(Span1<const double> vector, Span1<const double> x, Span1<const double> y,
                               Span1<const double> w, Span1<double> model, int n, int npar, double& value);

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

// Scale-reduction test over the trajectories of all NP members: sums and
// sumsq (NP x npar) hold each member's running sums of its values and of
// their squares over n generations. R(j) receives the ratio of parameter j.
// True when every R(j) <= R_lim; n <= 1 is never converged.
bool convergencec(int n, const Mat1<double>& sums, const Mat1<double>& sumsq, double R_lim, Span1<double> R);

// One call of the optimiser. random_start 1: every member random; 0: member
// 1 starts from the incoming best_ind. Population, curves, sums and sumsq
// are resized to NP x npar (curves NP x n). num_eval counts the evaluations
// of the start and of the generations (NP + NP * n_gen).
void de_optimized(LineObjective objective, int npar, Span1<const double> parv_min, Span1<const double> parv_max,
                  int NP, int G, double F, double CR, double& K, Span1<double> best_ind, double& best_val,
                  int& num_eval, double T, Span1<const double> x, Span1<const double> y, Span1<const double> w,
                  Mat1<double>& curves, int n, Mat1<double>& population, Mat1<double>& sums, Mat1<double>& sumsq,
                  int random_start, int& n_gen, double R_lim);

}  // namespace vesk
