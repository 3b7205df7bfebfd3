/*
 * Fits a vector of D parameters by differential evolution over NP members. DE_Synthesis checks the
 * array sizes and builds one DeCall, whose reference members write straight into the caller's
 * variables. After setup and the initial population come cycles of maxitera generations; a
 * generation makes its trials from the population at its start, then selects member by member. The
 * target test follows each generation, and at some of them a kinematic pass may smooth the working
 * base again. A cycle ends with a convergence test over sums kept since the first generation,
 * leading to finish or to another cycle.
 */
#include "synthesis/de_synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/limits.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/text.h"
#include "numeric/convergence.h"
#include "numeric/smoothing.h"
#include "numeric/stats_renorm.h"
#include "synthesis/batched_objective.h"
#include "synthesis/de_steps.h"
#include "synthesis/generate_pop.h"
#include "synthesis/kinematics.h"

namespace vesk {

namespace {

constexpr int kKernel = kWorkingBaseKernel;
constexpr int kEvaluationCap = 24998;  // ncompute above this stops the call
constexpr int kDuplicateTries = 100;   // re-draws of one duplicate member before giving up

double draw() { return platform::random_number(); }

// Read by member_models; when false, the kinematic pass forms the members' models one by one
// through the objective.
bool models_together = true;

// A value text right-aligned in a field of 15 characters, cut to its first
// 15 characters when longer (the progress report's four lines).
std::string field15(const std::string& text) {
    return char_count(text) >= 15 ? text.substr(0, 15) : pad_left(text, 15);
}

}  // namespace

namespace {

// The arguments of one call, in their order.
struct DeArgs {
    // DE_Synthesis fills these by position, so a field added or moved here has to move there too.
    // Two neighbours of the same type that change places would still compile.
    ObjectiveFunction objective;
    const Mat1<double>& b_fluxes;
    Span1<const double> o_lambda, o_fluxes, o_errors, red_term, qhc_base, fluxnorm;
    Span1<double> best_ind, synthesy;
    Span1<const int> demethod;
    Span1<const double> paramlow, paramupp;
    double& best_val;
    double& bestfval;
    Mat1<double>& popxbest;
    Mat1<double>& soma_par;
    Mat1<double>& quad_par;
    Span1<const double> oel_nebf, qlbdline, paramfit, paramerr;
    Span1<const int> physical;
    double fitnessv, cruzover;
    double& mutation;
    double& randomcr;
    double lbd_norm, qlbdnorm;
    double& bestfeas;
    double tnowloop, threshoff, converge;
    int n, N, flag_bpt, n_elines, n_epars, D, maxitera;
    int& ncompute;
    int NP;
    int& n_passos;
    int frefresh, strategy, paverage, isnebcon, isnebcpl, isleakon, self_con, scndlife, veskison;
    const std::string& fileplot;
    int& machinep;
    int& chrverge;
    int seed_pop;
    Span1<const int> indexcom;
    // Set to 0 when the call fails. A smoothed base is reused, looked up in the cache or kept
    // there only while this is 1.
    int& iskeepon;
    int verbose5;
    const std::string& arq_logs;
    SmoothingCache* cache;
};

// One call of the optimiser: its arguments, work arrays and bookkeeping.
struct DeCall : DeArgs {
    // Copies the references, not what they name, so results written through them land in the
    // caller's variables as the run goes on.
    explicit DeCall(const DeArgs& a) : DeArgs(a) {}

    // ---- Sizes --------------------------------------------------------------------
    int Nstar = 0, S = 0;

    // ---- Work arrays ----------------------------------------------------------------
    Mat1<double> popx_now, trialpop, bsfluxes;
    // popx_aux carries one vector between the population and an evaluation. The other methods rely
    // on what the last step left in it, so nothing may overwrite it between an evaluation and the
    // copy back.
    Vec1<double> popx_aux, bestimem, randomc1, o_weight, o2fluxes, synthkin;
    // s_viable is the value selection compares: the chi-square of a feasible member, the
    // chi-square plus balance of any other.
    Vec1<double> chi2_pop, cbal_pop, adev_val, s_viable;
    // nchanged counts the accepted trials of each member over the whole call; a new cycle does not
    // set it back.
    Vec1<int> feas_pop, nchanged;
    // These receive the same additions as the caller's soma_par and quad_par. The convergence test
    // reads these, the report's means read the caller's.
    Mat1<double> somahpar, quadhpar;
    // Results of the trial vectors of one generation (batched evaluation).
    Vec1<double> t_chi2, t_bal, t_adev;
    Vec1<int> t_feas;
    // Null unless the objective is obj_func; the code then evaluates vector by vector through
    // objective_call.
    std::unique_ptr<BatchObjective> batch;
    // One generation's crossover draws and mutant members.
    std::vector<double> cross_draws;
    std::vector<int> member_index;

    int n_eff = 1;
    double chi2_0 = 0.0, f_norm = 0.0;
    // The reference kinematics, and those the working base was smoothed
    // with (valid when the smoothing ran with iskeepon = 1).
    double v0_besty = 0.0, vd_besty = 150.0;
    double bs_v = 0.0, bs_s = 0.0;
    bool bs_valid = false;
    std::unique_ptr<KinematicChi2> kin;
    // The members' models on the unsmoothed base (grid points x members),
    // formed together, with their vectors and terms.
    Mat1<double> kin_models;
    std::vector<double> kin_x;
    // Points into kin_x, so it has to be filled again whenever kin_x is resized.
    std::vector<const double*> kin_first;
    std::vector<VectorTerms> kin_terms;

    // ---- Bookkeeping -----------------------------------------------------------------
    int ind_best = 1, indworst = 1;
    double bestbest = 0.0, w__worst = 0.0, adev_min = 0.0;
    // below_target counts the generations that met the target; it is not set back, so they need
    // not follow one another.
    int accepted = 0, rejected = 0, below_target = 0;
    int iloopMAC = 0, iloopErr = 0;
    double F0 = 0.0;
    double chromave = 0.0;

    // ---- Evaluation ----------------------------------------------------------------------
    ObjectiveContext context() const {
        return ObjectiveContext{fluxnorm, qhc_base, oel_nebf, qlbdline, paramfit, paramerr, physical,
                                N,        flag_bpt, n_epars,  lbd_norm, qlbdnorm, isnebcon, isnebcpl,
                                isleakon, self_con};
    }
    // Relies on o_weight, chi2_0 and n_eff, so setup must have formed them. The vector x is handed
    // over as writable, and callers store it as the objective leaves it.
    void objective_call(const Mat1<double>& base, Span1<double> x, Span1<double> model, double& chi2, double& bal,
                        double& adev, int& feas) {
        objective(base, o_lambda, o_fluxes, o_weight, red_term, model, chi2_0, x, fluxnorm, qhc_base, oel_nebf,
                  qlbdline, paramfit, paramerr, physical, n, N, flag_bpt, n_elines, n_epars, chi2, bal, adev,
                  lbd_norm, qlbdnorm, n_eff, isnebcon, isnebcpl, isleakon, self_con, feas);
    }
    // A vector whose model is not kept: batched when possible.
    void evaluate(Span1<double> x, double& chi2, double& bal, double& adev, int& feas) {
        // Without a batch, synthesy is overwritten here by a vector that may be rejected. Both
        // ways out of the main loop therefore evaluate the best vector once more to fill it.
        if (batch)
            batch->evaluate_vector(x, chi2, bal, adev, feas);
        else
            objective_call(bsfluxes, x, synthesy, chi2, bal, adev, feas);
    }
    void row_to_aux(const Mat1<double>& pop, int i) {
        for (int j = 1; j <= D; ++j) popx_aux(j) = pop(i, j);
    }
    void aux_to_row(Mat1<double>& pop, int i) {
        for (int j = 1; j <= D; ++j) pop(i, j) = popx_aux(j);
    }
    void uniform_draw(int i) {
        // Takes D draws before scaling, one per slot and in slot order. A draw of 0.25 between the
        // bounds 2 and 6 gives 3; equal bounds give a fixed slot.
        for (int j = 1; j <= D; ++j) randomc1(j) = draw();
        for (int j = 1; j <= D; ++j) popx_now(i, j) = paramlow(j) + (paramupp(j) - paramlow(j)) * randomc1(j);
    }
    bool stellar_sum_ok(int i) const {
        // Slots 2 to Nstar + 1 hold the stellar weights. A sum that is not a number fails the test
        // too, and so does a call without stellar components.
        double s = 0.0;
        for (int j = 2; j <= Nstar + 1; ++j) s += popx_now(i, j);
        return Nstar >= 1 && s > 0.0;
    }
    void take_minima(double chi2, double bal, double adev) {
        // Each minimum is taken by itself, so the three may come from different members until
        // select stores the values of one member together.
        if (chi2 <= best_val) best_val = chi2;
        if (bal <= bestfval) bestfval = bal;
        if (adev <= adev_min) adev_min = adev;
    }

    // ---- The parts of the call -------------------------------------------------------------
    // The working base smoothed at (v, sigma): not again when it already is,
    // and from the cache for columns a previous call kept; the others all at
    // once (the kernel's positions are the same for every column).
    void smooth_base(double v, double sigma) {
        // The exact comparison works because the pair asked for is normally a copy of the one
        // stored: finish asks for v0_besty and vd_besty, at which setup or the kinematic pass has
        // already smoothed.
        if (bs_valid && iskeepon == 1 && v == bs_v && sigma == bs_s) return;
        std::vector<const double*> from;
        std::vector<double*> to;
        for (int j = 1; j <= N; ++j) {
            // A column found in the cache is copied and left out of the lists, so the smoothing
            // below works on the remaining ones; from and to must stay in step.
            const double* kept = (cache && iskeepon == 1) ? cache->find(b_fluxes.col(j), n, v, sigma) : nullptr;
            if (kept) {
                std::copy(kept, kept + n, bsfluxes.col(j));
            } else {
                from.push_back(b_fluxes.col(j));
                to.push_back(bsfluxes.col(j));
            }
        }
        const Span1<const double> lam = o_lambda.head(static_cast<std::size_t>(n));
        LOSVDSmoothColumns(lam, from, lam, to, v, sigma, kKernel, n, n, iskeepon);
        bs_v = v;
        bs_s = sigma;
        // A smoothing done with iskeepon at another value than 1 is used for this run but neither
        // reused nor put in the cache.
        bs_valid = iskeepon == 1;
        // The batch's evaluations are passed no base, so it must be given the new one after every
        // smoothing.
        if (batch) batch->gather(bsfluxes);
    }
    void keep_smoothing() {
        // Called at both successful ends of the run, so that a later call with the same cache can
        // find the columns for this v and sigma.
        if (cache && bs_valid) cache->keep(b_fluxes, bsfluxes, n, N, bs_v, bs_s);
    }
    void setup();
    bool initial_population();
    bool fatal();
    void generation(int g);
    void trial_vectors();
    template <int Strategy>
    void make_trials(double F, double Fcr);
    bool select(int i, double chi2, double bal, double adev, int feas);
    void progress_report();
    void best_member_report();
    bool end_of_cycle();
    void finish();
    bool target_reached();
    void early_end();
    void kinematic_pass();
    bool member_models();
};

// The order matters: the weights come before n_eff and chi2_0, these before the batch, and the
// batch before the smoothing that hands it the base. Seeding comes last, so the draws of the
// initial population follow directly from the seed.
void DeCall::setup() {
    // With N = 10, isnebcon = 1 and isnebcpl = 1, Nstar is 8 and S is 11. The stellar weights are
    // then in slots 2 to 9, and the kinematics in slots 15 and 16 (S + 4, S + 5), repeated in 17
    // and 18.
    Nstar = N - isnebcon - isnebcpl;
    S = N + isnebcpl;
    popx_now.resize(static_cast<std::size_t>(NP), static_cast<std::size_t>(D));
    trialpop.resize(static_cast<std::size_t>(NP), static_cast<std::size_t>(D));
    popx_aux.assign(static_cast<std::size_t>(D), 0.0);
    bestimem.assign(static_cast<std::size_t>(D), 0.0);
    randomc1.assign(static_cast<std::size_t>(D), 0.0);
    o_weight.assign(static_cast<std::size_t>(n), 0.0);
    o2fluxes.assign(static_cast<std::size_t>(n), 0.0);
    bsfluxes.resize(static_cast<std::size_t>(n), static_cast<std::size_t>(N));
    for (Vec1<double>* v : {&chi2_pop, &cbal_pop, &adev_val, &s_viable, &t_chi2, &t_bal, &t_adev})
        v->assign(static_cast<std::size_t>(NP), 0.0);
    feas_pop.assign(static_cast<std::size_t>(NP), 0);
    t_feas.assign(static_cast<std::size_t>(NP), 0);
    nchanged.assign(static_cast<std::size_t>(NP), 0);
    somahpar.resize(static_cast<std::size_t>(NP), static_cast<std::size_t>(D));
    quadhpar.resize(static_cast<std::size_t>(NP), static_cast<std::size_t>(D));

    if (verbose5 == 1) {
        say_blank();
        say4("[DifferentialEvolution]");
        echo_kv("Num_base", ff::tI(Nstar));
        echo_kv("IsNebcOn", ff::tI(isnebcon));
        echo_kv("IsNebcPL", ff::tI(isnebcpl));
        echo_kv("ScndLife", ff::tI(scndlife));
    }
    // machinep falls to 0 at the first negative variance and stays there. chrverge is set anew at
    // each end of cycle, so a run that ends on the target within its first cycle returns it as 1.
    machinep = 1;
    chrverge = 1;

    // Weights 1/sigma^2 where error and flux are positive; the model-free
    // part of the chi-square.
    for (int k = 1; k <= n; ++k) o_weight(k) = (o_errors(k) > 0.0 && o_fluxes(k) > 0.0) ? 1.0 / o_errors(k) : 0.0;
    // The inverse error is squared here: an error of 0.05 gave 20 above and now gives 400. Points
    // left at 0 stay out of the fit.
    for (int k = 1; k <= n; ++k) o_weight(k) = o_weight(k) * o_weight(k);
    int M = 0;
    for (int k = 1; k <= n; ++k)
        if (o_fluxes(k) > 0.0 && o_weight(k) > 0.0) ++M;
    // Usable points less parameters plus one, held at 1 or more because the reports divide by it:
    // M = 2000 and D = 60 give 1941, while M = 40 gives 1.
    n_eff = M - D + 1 >= 1 ? M - D + 1 : 1;
    chi2_0 = 0.0;
    for (int k = 1; k <= n; ++k) {
        // In the sum of w (f - m)^2 the term w f^2 does not contain the model m, so it is summed
        // once and handed to the evaluations.
        o2fluxes(k) = o_fluxes(k) * o_fluxes(k) * o_weight(k);
        chi2_0 += o2fluxes(k);
    }

    // f_norm is used again in initial_population, as the first slot of the single-component
    // vectors.
    StatsReNorm(o_lambda.span(), o_fluxes.span(), lbd_norm, f_norm, n, iskeepon, 0);

    // The batch stands in for obj_func alone; any other objective has to be called itself.
    if (objective == &obj_func)
        batch = std::make_unique<BatchObjective>(context(), o_lambda, o_fluxes, Span1<const double>(o_weight),
                                                 red_term, n, chi2_0, n_eff, NP);

    // Kinematics of the pre-smoothing: the previous run's best in second life.
    if (scndlife != 0) {
        // These are the slots finish writes at the end of a run. They must be read before
        // initial_population replaces best_ind with the new best member.
        v0_besty = best_ind(S + 4);
        vd_besty = best_ind(S + 5);
    } else {
        v0_besty = 0.0;
        vd_besty = 150.0;
    }
    smooth_base(v0_besty, vd_besty);
    synthkin.assign(static_cast<std::size_t>(n), 0.0);

    // The sums and n_passos start from zero together, since the averages divide one by the other;
    // neither is set back between cycles.
    soma_par.fill(0.0);
    quad_par.fill(0.0);
    somahpar.fill(0.0);
    quadhpar.fill(0.0);
    feas_pop.fill(0);
    nchanged.fill(0);
    n_passos = 0;
    chromave = 10.0 * D * converge + 9999.0;

    const std::vector<std::int32_t> seedvpop = seed_vector(seed_pop, D);
    platform::random_seed_vector(seedvpop);
    if (verbose5 == 1) echo_kv("seedused", ff::tI(seed_pop));
}

// Returns false so that callers can leave with it in one statement; iskeepon = 0 carries the
// failure to the caller of DE_Synthesis as well.
bool DeCall::fatal() {
    say4("Fatal error in Differential Evolution");
    if (!arq_logs.empty()) log_block(arq_logs, {"Fatal error in Differential Evolution"});
    iskeepon = 0;
    return false;
}

// Draws the members, evaluates them, tries single components on member 3, redraws duplicates, and
// only then looks for the best and worst. The search comes last because the two steps before it
// can still change members and their values.
bool DeCall::initial_population() {
    if (verbose5 == 1) say4(scndlife == 0 ? "... Generating pop. vector" : "... Using previously run pop. vector");
    popx_now.fill(0.0);
    for (int i = 1; i <= NP; ++i) {
        // Member 1 is drawn even when the previous best then replaces it, so member 2 starts from
        // the same place in the draws in a first and a second life.
        uniform_draw(i);
        if (scndlife != 0 && i == 1)
            for (int j = 1; j <= D; ++j) popx_now(1, j) = best_ind(j);
        // Only the stellar weights of member 2 are replaced; its first slot and those after Nstar
        // + 1 keep their uniform draws.
        if (i == 2 && Nstar >= 1) {
            std::vector<double> w(static_cast<std::size_t>(Nstar));
            GeneratePop(Span1<double>(w), 0.5, seed_pop, verbose5);
            for (int j = 1; j <= Nstar; ++j) popx_now(2, j + 1) = w[static_cast<std::size_t>(j - 1)];
        }
        // A first life stops at the first member without a positive stellar sum; a second life
        // draws that member once more before giving up. With Nstar below 1 both attempts fail, so
        // the call always ends here.
        if (!stellar_sum_ok(i)) {
            if (scndlife == 0) return fatal();
            uniform_draw(i);
            if (!stellar_sum_ok(i)) return fatal();
        }
    }

    ncompute = 0;
    chi2_pop.fill(0.0);
    cbal_pop.fill(0.0);
    s_viable.fill(0.0);
    adev_val.fill(0.0);
    if (batch) {
        batch->evaluate_rows(popx_now, NP, D, chi2_pop, cbal_pop, adev_val, feas_pop);
        // The second argument is the row within the last evaluation: the member's own number after
        // evaluate_rows, 1 after evaluate_vector. It is called wherever an evaluated vector
        // becomes a member, before the next evaluation.
        for (int i = 1; i <= NP; ++i) batch->hold(i, i);
    }
    for (int i = 1; i <= NP; ++i) {
        ++ncompute;
        if (!batch) {
            row_to_aux(popx_now, i);
            objective_call(bsfluxes, popx_aux, synthesy, chi2_pop(i), cbal_pop(i), adev_val(i), feas_pop(i));
            aux_to_row(popx_now, i);
        }
        // best_val and bestfval still hold whatever the caller passed in, so the first member sets
        // them rather than being compared with them.
        if (i == 1) {
            best_val = chi2_pop(1);
            bestfval = cbal_pop(1);
            adev_min = adev_val(1);
        } else {
            take_minima(chi2_pop(i), cbal_pop(i), adev_val(i));
        }
    }

    // Member 3 against each stellar component alone.
    if (NP >= 3) {
        // A component that does better replaces member 3 at once, so the next one is compared with
        // the best so far. The test uses chi-square plus balance whatever the feasibility, and a
        // tie leaves the member as it is.
        for (int k = 1; k <= Nstar; ++k) {
            for (int j = Nstar + 3; j <= D; ++j) popx_aux(j) = popx_now(3, j);
            popx_aux(1) = f_norm;
            // Clears the weights left by the previous component before one of them is set to 1.
            // With Nstar = 9, slots 2 to 11 are cleared and k = 4 then sets slot 5.
            for (int j = 2; j <= Nstar + 2 && j <= D; ++j) popx_aux(j) = 0.0;
            if (isnebcon == 1 && Nstar + 3 <= D)
                popx_aux(Nstar + 3) = (paramlow(Nstar + 3) + paramupp(Nstar + 3)) / 2.0;
            popx_aux(k + 1) = 1.0;
            double chi2 = 0.0, bal = 0.0, adev = 0.0;
            int feas = 1;
            evaluate(popx_aux, chi2, bal, adev, feas);
            if (chi2_pop(3) + cbal_pop(3) > chi2 + bal) {
                if (batch) batch->hold(3, 1);
                aux_to_row(popx_now, 3);
                chi2_pop(3) = chi2;
                cbal_pop(3) = bal;
                adev_val(3) = adev;
                feas_pop(3) = feas;
                take_minima(chi2, bal, adev);
            }
        }
    }

    if (verbose5 == 1) {
        say_blank();
        say4("        .-~~~-.        ");
        say4("   .- ~ ~-(       )_ _ ");
        say4("  /                    ~ -.");
        say4(" |   differential evolution  \\");
        say4("  \\                         .'");
        say4("    ~- . _____________ . -~  ");
        say_blank();
    }

    // Members that repeat another one are drawn again; a marked slot can
    // never make two members differ, so then no pair counts as identical.
    bool all_marked = true;
    for (int k = 1; k <= D; ++k)
        if (indexcom(k) == 0) all_marked = false;
    // A single indexcom of 0 skips the check for the whole population; when it does run, a pair is
    // compared in all D slots.
    if (all_marked) {
        for (int i = 1; i <= NP; ++i) {
            for (int j = i + 1; j <= NP; ++j) {
                // The later member of the pair is the one redrawn, up to kDuplicateTries times.
                // The limit is needed because slots whose bounds coincide give the same value at
                // every draw, and the loop would not end.
                for (int tries = 0;; ++tries) {
                    bool same = true;
                    for (int k = 1; k <= D && same; ++k)
                        if (std::fabs(popx_now(i, k) - popx_now(j, k)) > 0.0) same = false;
                    if (!same) break;
                    say4("... Zero Difference found in " + ff::tI(i) + " AND " + ff::tI(j));
                    if (tries == kDuplicateTries) {
                        say4("... Error in diff_pop: member " + ff::tI(j) + " kept after " + ff::tI(kDuplicateTries) +
                             " re-draws");
                        break;
                    }
                    say4("... Error in diff_pop: re-evaluation of: " + ff::tI(j));
                    uniform_draw(j);
                    row_to_aux(popx_now, j);
                    evaluate(popx_aux, chi2_pop(j), cbal_pop(j), adev_val(j), feas_pop(j));
                    if (batch) batch->hold(j, 1);
                    aux_to_row(popx_now, j);
                    take_minima(chi2_pop(j), cbal_pop(j), adev_val(j));
                }
            }
        }
    }

    // With a chi-square of 1200 and a balance of 300, a feasible member counts as 1200 and any
    // other as 1500.
    for (int i = 1; i <= NP; ++i) s_viable(i) = feas_pop(i) == 1 ? chi2_pop(i) : chi2_pop(i) + cbal_pop(i);
    ind_best = indworst = 1;
    bestbest = w__worst = s_viable(1);
    for (int i = 2; i <= NP; ++i) {
        // On equal values the later member is taken, here and for the worst.
        if (s_viable(i) <= bestbest) {
            bestbest = s_viable(i);
            ind_best = i;
        }
        if (s_viable(i) >= w__worst) {
            w__worst = s_viable(i);
            indworst = i;
        }
    }

    // The caller's matrix may be larger than NP x D; clearing it first leaves no old values
    // outside that block.
    popxbest.fill(0.0);
    for (int i = 1; i <= NP; ++i)
        for (int j = 1; j <= D; ++j) popxbest(i, j) = popx_now(i, j);
    for (int j = 1; j <= D; ++j) {
        bestimem(j) = popx_now(ind_best, j);
        best_ind(j) = popx_now(ind_best, j);
    }

    if (verbose5 == 1) {
        say4("<Best individual>");
        say4("... Starting best  individual:  " + ff::tI(ind_best) + ff::tE(bestbest, 25, 5));
        say4("... adev_val:  " + ff::tE(adev_val(ind_best), 25, 5));
        say4("<Worst individual>");
        say4("... Starting worst individual:  " + ff::tI(indworst) + ff::tE(w__worst, 25, 5));
        say4("... adev_val:  " + ff::tE(adev_val(indworst), 25, 5));
    }
    return true;
}

// The draws come in a fixed order: four for the shifts, NP for the permutation, those for mutation
// and randomcr if asked for, then NP x D for the crossover. Moving one changes every later number
// of a run with the same seed.
void DeCall::trial_vectors() {
    const Vec1<int> s = randperm(4);
    const std::array<Vec1<int>, 5> a = index_vectors(randperm(NP), s);
    if (demethod(1) == 1) {
        // The offset lies within 0.1 of zero: F0 = 0.5 and a draw of 0.75 give 0.55. Adding it to
        // F0 and not to the last mutation keeps the offsets from building up over the generations.
        randomcr = 0.2 * (draw() - 0.5);
        mutation = F0 + randomcr;
    } else if (demethod(1) == 2) {
        // Spreads the draw over -1 to 1, without regard to F0: 0.75 gives 0.5. With other values
        // of demethod(1), mutation stays as the caller set it.
        mutation = 2.0 * draw() - 1.0;
    }
    const double F = mutation;
    // Comes after F is fixed, because the rule above may also have written to randomcr. Strategy 6
    // is the one that uses Fcr.
    if (strategy == 6 && demethod(2) == 1) randomcr = draw();
    const double Fcr = randomcr;
    // Binomial crossover: one batch of NP x D draws, members fastest.
    const std::size_t np = static_cast<std::size_t>(NP);
    cross_draws.resize(np * static_cast<std::size_t>(D));
    platform::random_numbers(cross_draws.data(), cross_draws.size());
    // The members the mutants take, 0-based.
    member_index.resize(5 * np);
    // The index vectors count members from 1, the column pointers in make_trials from 0, hence the
    // subtraction.
    for (std::size_t k = 0; k < 5; ++k)
        for (std::size_t i = 0; i < np; ++i) member_index[k * np + i] = a[k](static_cast<int>(i) + 1) - 1;
    switch (strategy) {
        case 1: make_trials<1>(F, Fcr); break;
        case 3: make_trials<3>(F, Fcr); break;
        case 4: make_trials<4>(F, Fcr); break;
        case 5: make_trials<5>(F, Fcr); break;
        case 6: make_trials<6>(F, Fcr); break;
        default: make_trials<0>(F, Fcr); break;
    }
}

// Each trial slot: the mutant from the population at the generation's start
// (which selection changes only after every trial is made), crossed over
// with the member's slot and held inside its bounds (a value that is not a
// number takes the upper bound).
template <int Strategy>
void DeCall::make_trials(double F, double Fcr) {
    const std::size_t np = static_cast<std::size_t>(NP);
    const int* a0 = member_index.data();
    const int *a1 = a0 + np, *a2 = a1 + np, *a3 = a2 + np, *a4 = a3 + np;
    // Goes slot by slot because the population columns and the draws both lie with the members
    // next to each other.
    for (int j = 1; j <= D; ++j) {
        const double B = bestimem(j), low = paramlow(j), upp = paramupp(j);
        const double* old = popx_now.col(j);
        // Must match the layout filled in trial_vectors: with NP = 30, the draw for member 4 in
        // slot 3 is element 2 * 30 + 3 = 63.
        const double* u = cross_draws.data() + static_cast<std::size_t>(j - 1) * np;
        double* trial = trialpop.col(j);
        for (std::size_t i = 0; i < np; ++i) {
            const double m = mutant_of<Strategy>(F, Fcr, old[i], B, old[a0[i]], old[a1[i]], old[a2[i]], old[a3[i]],
                                                 old[a4[i]]);
            // With cruzover 0.7, a draw of 0.4 takes the mutant and 0.9 keeps the old value. No
            // slot is forced to change, so a trial can repeat its member whole. The bounds apply
            // to kept values as well.
            trial[i] = hold_in_bounds(cross(m, old[i], cruzover, u[i]), low, upp);
        }
    }
}

// Whether the trial replaced member i.
bool DeCall::select(int i, double chi2, double bal, double adev, int feas) {
    // Expects the trial in popx_aux, as evaluated; an accepted trial is copied from there into the
    // population and, if it is the best, into best_ind.
    const double f = feas == 1 ? chi2 : chi2 + bal;
    // A tie accepts the trial, which lets members move across flat regions and also counts as a
    // change. A trial value that is not a number fails the comparison and is rejected.
    const bool accept = f <= s_viable(i);
    if (accept) {
        aux_to_row(popx_now, i);
        chi2_pop(i) = chi2;
        cbal_pop(i) = bal;
        adev_val(i) = adev;
        feas_pop(i) = feas;
        s_viable(i) = f;
        ++nchanged(i);
        ++accepted;
        if (f <= bestbest) {
            bestbest = f;
            adev_min = adev;
            ind_best = i;
            best_val = chi2;
            bestfval = bal;
            for (int j = 1; j <= D; ++j) best_ind(j) = popx_aux(j);
        }
    } else if (veskison != 1 && f > s_viable(i)) {
        // With veskison = 1 the count stays at zero, and the report then leaves out the ratio.
        ++rejected;
    }
    // Runs after the decision and for rejected trials too: a member that stays adds its old values
    // again, so the sums cover one state per member and generation.
    for (int p = 1; p <= D; ++p) {
        const double v = popx_now(i, p);
        soma_par(i, p) += v;
        somahpar(i, p) += v;
        quad_par(i, p) += v * v;
        quadhpar(i, p) += v * v;
    }
    if (s_viable(i) >= w__worst) {
        w__worst = s_viable(i);
        indworst = i;
    }
    return accept;
}

void DeCall::progress_report() {
    say_blank();
    // The report comes before generation raises n_passos, hence the 1 added here and in the means
    // below, whose sums already include this generation.
    echo_kv("N_passos", ff::tI(n_passos + 1));
    echo_kv("accepted", ff::tI(accepted));
    echo_kv("rejected", ff::tI(rejected));
    if (rejected > 0) {
        const float ratio = static_cast<float>(accepted) / static_cast<float>(rejected);
        echo_kv("ratioeff", ff::tE(ratio, 14, 7));
    }
    auto e = [](double v) { return field15(ff::tE(v, 14, 7)); };
    auto i5 = [](int v) { return field15(ff::tI(v, 5)); };
    say4("... ind_best ==> " + i5(ind_best) + "     ... bestbest ==> " + e(bestbest));
    say4("... indworst ==> " + i5(indworst) + "     ... w__worst ==> " + e(w__worst));
    say4("... best_val ==> " + e(bestbest) + "     ... FitnessV ==> " + e(bestbest / n_eff));
    say4("... FitnessF ==> " + e(fitnessv));
}

void DeCall::best_member_report() {
    const std::string rule = "----------------------------------------------------";
    say4("BoI " + rule);
    say4("... Best individual");
    std::string line = "... popxnorm ==> " + ff::tF(best_ind(1), 15, 5);
    if (isnebcpl == 1) line += " || popx_law ==> " + ff::tF(best_ind(N + 1), 15, 5);
    line += " || Gextinct ==> " + ff::tF(best_ind(S + 2), 15, 5);
    line += " || Gnebular ==> " + ff::tF(best_ind(S + 3), 15, 5);
    // Taken from the pair the base is smoothed with, not from slots S + 4 and S + 5 of best_ind,
    // which mutation and crossover change like any others.
    line += " || v_system ==> " + ff::tF(v0_besty, 15, 5);
    line += " || σ_system ==> " + ff::tF(vd_besty, 15, 5);
    say4(line);
    // Slot S + 8 exists only with isleakon = 1, when the size check asks for D of at least S + 8.
    if (isleakon == 1) say4("... Fill_Fac ==> " + ff::tF(best_ind(S + 8), 15, 5));
    say4("BoI " + rule);
    say_blank();
    say4("RoP " + rule);
    say4("... Rest of population");
    auto means = [&](const char* label, int p) {
        std::string l = label;
        for (int i = 1; i <= std::min(NP, 10); ++i) l += ff::F(soma_par(i, p) / (n_passos + 1), 15, 5);
        say4(l);
    };
    means("... popxnorm ==> ", 1);
    means("... Gextinct ==> ", S + 2);
    means("... Gnebular ==> ", S + 3);
    if (isleakon == 1) means("... Fill_Fac ==> ", S + 8);
    say4("RoP " + rule);
    say4("< #################################################### >");
}

void DeCall::generation(int g) {
    // Testing frefresh first avoids a remainder by zero; a value below 1 turns the reports off.
    const bool report = frefresh >= 1 && g % frefresh == 0;
    if (verbose5 == 1 && report) {
        say_blank();
        say4("< ---------------------------------------------------- >");
        say4("... Iterando ==> " + ff::tI(g) + " ==> " + trim(fileplot));
        say4("... Temp now ==> " + ff::tF(tnowloop, 15, 5));
    }
    trial_vectors();
    // Selection does not raise a member's value, so the maximum has to start afresh here;
    // otherwise an old worst value that no member still has could stand for good.
    w__worst = s_viable(1);
    for (int i = 1; i <= NP; ++i) {
        // Counted here with or without a batch. The extra evaluations for member 3, duplicates and
        // kinematics are not counted, so ncompute stays NP times one more than the number of
        // generations.
        ++ncompute;
        if (!batch) {
            row_to_aux(trialpop, i);
            double chi2 = 0.0, bal = 0.0, adev = 0.0;
            int feas = 1;
            objective_call(bsfluxes, popx_aux, synthesy, chi2, bal, adev, feas);
            select(i, chi2, bal, adev, feas);
        }
    }
    if (batch) {
        // The trials depend only on the population at the generation's start,
        // so all of them are evaluated at once and selected in member order.
        batch->evaluate_rows(trialpop, NP, D, t_chi2, t_bal, t_adev, t_feas);
        for (int i = 1; i <= NP; ++i) {
            // select takes its trial from popx_aux, so the row must be loaded before each call.
            row_to_aux(trialpop, i);
            if (select(i, t_chi2(i), t_bal(i), t_adev(i), t_feas(i))) batch->hold(i, i);
        }
    }

    // make_trials reads bestimem, so the best vector found by this generation's selection guides
    // the next one's mutants.
    for (int j = 1; j <= D; ++j) bestimem(j) = best_ind(j);
    if (report) progress_report();
    if (verbose5 == 1 && report) best_member_report();
    ++n_passos;
}

bool DeCall::end_of_cycle() {
    // The counts pass through single precision, and so do the averages and variances below, before
    // the sign test and the convergence test see them.
    const double nn = static_cast<double>(static_cast<float>(n_passos));
    const double dv = static_cast<double>(static_cast<float>(n_passos - 1));
    Mat1<double> A(static_cast<std::size_t>(NP), static_cast<std::size_t>(D));
    Mat1<double> V(static_cast<std::size_t>(NP), static_cast<std::size_t>(D));
    double vmin = 0.0;
    for (int p = 1; p <= D; ++p) {
        for (int i = 1; i <= NP; ++i) {
            const double ave = somahpar(i, p) / nn;
            // Sample variance from the running sums: the values 1, 2, 3 give the sums 6 and 14,
            // the average 2 and (14 - 12) / 2 = 1.
            const double var = (quadhpar(i, p) - nn * (ave * ave)) / dv;
            A(i, p) = static_cast<double>(static_cast<float>(ave));
            V(i, p) = static_cast<double>(static_cast<float>(var));
            if ((p == 1 && i == 1) || V(i, p) < vmin) vmin = V(i, p);
        }
    }
    // A variance cannot be negative, but for a member that hardly moves the two large terms nearly
    // cancel and rounding can leave a value below zero. The state is printed, the signs are
    // dropped and the cycle is counted; the third such cycle ends the run.
    if (vmin < 0.0) {
        say4(banner(Banner::BAS));
        say4("[DESynthesis] Machine Precision @@@@@@");
        say4("[DESynthesis] Best individual == " + ff::I(ind_best, 4));
        auto row = [&](auto value) {
            std::vector<ff::Item> items;
            for (int i = 1; i <= NP; ++i) items.push_back(value(i));
            return items;
        };
        say(ff::format("(50f25.5)", row([&](int i) { return ff::Item(A(i, 1)); })));
        say(ff::format("(50i25)", row([&](int i) { return ff::Item(nchanged(i)); })));
        for (int p : {1, N + 1, S + 2, S + 3, S + 5, S + 6, S + 7}) {
            const int q = std::clamp(p, 1, D);
            say(ff::format("(50f25.5)", row([&](int i) { return ff::Item(V(i, q)); })));
        }
        for (int p = 1; p <= D; ++p)
            for (int i = 1; i <= NP; ++i) V(i, p) = std::fabs(V(i, p));
        ++iloopMAC;
        machinep = 0;
    }

    Vec1<double> grrchain(static_cast<std::size_t>(D), 0.0);
    int flag_avg = 1, flag_ind = 1, flag_problem = 0;
    // The sums go back to the first generation, so each cycle tests a longer chain, not just its
    // own generations.
    ConvergenceC(n_passos, NP, D, A, V, converge, grrchain.span(), chromave, flag_avg, flag_ind, flag_problem,
                 nchanged.span(), indexcom.span().first(static_cast<std::size_t>(D)));
    if (flag_problem == 1) ++iloopErr;

    say_blank();
    say4("... Chromossome convergence test -----------------------");
    say4("... Testing Burn-in for the average: " + ff::tI(flag_avg));
    say4("... Testing Burn-in for individuals: " + ff::tI(flag_ind));
    say4("... Chromave: " + ff::tF(chromave, 25, 5) + "  |  Converge: " + ff::tF(converge, 25, 5));
    say4("... Mutation: " + ff::tF(mutation, 25, 5));
    say4("... Threshold:" + ff::tF(threshoff, 25, 5));
    say4("... Tnowloop: " + ff::tE(tnowloop, 25, 5));
    say4("... chi2_red: " + ff::tE(best_val / n_eff, 25, 5));
    say4("... adev_min: " + ff::tF(adev_min, 25, 5) + " [%]");
    say4("... normconv: " + ff::tF(grrchain(1), 25, 5));
    // Ten slots to a group, up to slot D - 1: D = 25 gives 1-10, 11-20 and 21-24. With D = 21 the
    // count is 3 but the third group would start past slot 20, which the test below skips.
    const int groups = (D - 1) / 10 + 1;
    for (int gi = 1; gi <= groups; ++gi) {
        const int first = 10 * (gi - 1) + 1, last = std::min(10 * gi, D - 1);
        if (first > D - 1) continue;
        std::string l1 = gi == 1 ? "... Pop #  | par # " : std::string(19, ' ');
        std::string l2 = gi == 1 ? "... index_comp ==> " : std::string(19, ' ');
        std::string l3 = gi == 1 ? "... Parameters ==> " : std::string(19, ' ');
        for (int p = first; p <= last; ++p) {
            l1 += " " + ff::I(p, 15);
            l2 += " " + ff::I(indexcom(p), 15);
            l3 += " " + ff::F(grrchain(p), 15, 4);
        }
        say4(l1);
        say4(l2);
        say4(l3);
    }
    say4("... Chromossome convergence test -----------------------");
    say_blank();

    int changed = 0;
    for (int i = 1; i <= NP; ++i)
        if (nchanged(i) > 0) ++changed;
    const int flag = paverage == 1 ? flag_avg : flag_ind;
    // Convergence also needs enough evaluations: with D = 60 and NP = 30 the bound is 5400,
    // reached after the initial population and 179 generations.
    const bool converged = flag == 1 && static_cast<long>(ncompute) + 1 >= 3L * D * NP;
    // These tests run only at the end of a cycle, so ncompute can pass the cap before the run
    // stops. Comparing with exactly 3 is enough because each count rises by at most one per cycle.
    const bool stop = converged || ncompute > kEvaluationCap || iloopMAC == 3 || iloopErr == 3;
    // Only a population that really moved (two members or more changed) can
    // have converged; the cap and the problem counts stop without it.
    chrverge = stop && converged && changed >= 2 ? 1 : 0;
    return stop;
}

void DeCall::finish() {
    popxbest.fill(0.0);
    for (int i = 1; i <= NP; ++i)
        for (int j = 1; j <= D; ++j) popxbest(i, j) = popx_now(i, j);
    // Usually returns at once, since the base is already smoothed at this pair; it smooths again
    // when iskeepon is not 1.
    smooth_base(v0_besty, vd_besty);
    keep_smoothing();
    // The evaluation gets a copy because it may write to its vector. It fills synthesy with the
    // best member's model and sets best_val, bestfval and adev_min from that vector.
    for (int j = 1; j <= D; ++j) popx_aux(j) = best_ind(j);
    int feas = 1;
    objective_call(bsfluxes, popx_aux, synthesy, best_val, bestfval, adev_min, feas);
    bestfeas = feas == 1 ? 1.0 : 0.0;
    // Evolution has moved these slots since the last kinematic pass, so the pair the base was
    // really smoothed with is written back into both places. A second life starts from the first
    // of them.
    best_ind(S + 4) = v0_besty;
    best_ind(S + 5) = vd_besty;
    best_ind(S + 6) = v0_besty;
    best_ind(S + 7) = vd_besty;
    if (verbose5 == 1) {
        echo_kv("iloopMAC", ff::tI(iloopMAC, 5));
        echo_kv("iloopErr", ff::tI(iloopErr, 5));
        echo_kv("n_iteras", ff::tI(ncompute, 15));
        echo_kv("chi2_red", ff::tE(best_val / n_eff, 25, 5));
        echo_kv("adev_min", ff::tE(adev_min, 25, 5));
        say4("[DifferentialEvolution]");
    }
}

// The fit reached the target value: the best vector evaluated again, the
// population returned; the third time ends the call (true).
bool DeCall::target_reached() {
    // best_val is the whole chi-square, not divided by n_eff. The negated test also sends a value
    // that is not a number down the path of an unmet target.
    if (!(std::fabs(fitnessv) >= std::fabs(best_val))) return false;
    if (verbose5 == 1) {
        say4("... The best fit is smaller than FitnessV");
        echo_kv("FitnessV", ff::tE(fitnessv, 25, 5));
        echo_kv("best_val", ff::tE(best_val, 25, 5));
    }
    for (int j = 1; j <= D; ++j) popx_aux(j) = best_ind(j);
    int feas = 1;
    objective_call(bsfluxes, popx_aux, synthesy, best_val, bestfval, adev_min, feas);
    popxbest.fill(0.0);
    for (int i = 1; i <= NP; ++i)
        for (int j = 1; j <= D; ++j) popxbest(i, j) = popx_now(i, j);
    if (++below_target < 3) return false;
    early_end();
    return true;
}

void DeCall::early_end() {
    keep_smoothing();
    // Replaces the population that target_reached has just stored: on this way out every member's
    // row holds the best vector, while finish returns the members themselves.
    popxbest.fill(0.0);
    for (int i = 1; i <= NP; ++i)
        for (int j = 1; j <= D; ++j) popxbest(i, j) = best_ind(j);
}

// The models of all members on the unsmoothed base at once (the base read
// once), when the objective is obj_func, whose models they are bit for bit,
// and no member's weights bring the normalisation message (which would then
// be printed out of its turn); else false, and each member's model is
// formed in its turn. Leaves popx_aux as the member-by-member form does.
bool DeCall::member_models() {
    if (objective != &obj_func || !models_together) return false;
    const ObjectiveContext ctx = context();
    // All members are checked before any model is formed, so giving up here leaves nothing half
    // done for the one-by-one way.
    for (int m = 1; m <= NP; ++m) {
        row_to_aux(popx_now, m);
        if (!stellar_weights_normalisable(ctx, popx_aux)) return false;
    }
    const std::size_t d = static_cast<std::size_t>(D);
    // Sized in full before the loop below takes pointers into it; growing it later would leave
    // kin_first pointing at freed memory.
    kin_x.resize(static_cast<std::size_t>(NP) * d);
    kin_first.resize(static_cast<std::size_t>(NP));
    kin_terms.resize(static_cast<std::size_t>(NP));
    if (kin_models.cols() != NP) kin_models.resize(static_cast<std::size_t>(n), static_cast<std::size_t>(NP));
    for (int m = 1; m <= NP; ++m) {
        const std::size_t i = static_cast<std::size_t>(m - 1);
        row_to_aux(popx_now, m);
        kin_terms[i] = vector_terms(ctx, popx_aux);
        // Copied after vector_terms, so that the stored vector is popx_aux as that call leaves it.
        std::copy(popx_aux.data(), popx_aux.data() + d, kin_x.data() + i * d);
        kin_first[i] = kin_x.data() + i * d;
    }
    objective_models(ctx, b_fluxes, o_lambda, red_term, n, kin_first, kin_terms, kin_models.data(),
                     static_cast<std::size_t>(n));
    return true;
}

// Fits v and sigma for every member from its model on the unsmoothed base and stores them in the
// member's slots. Only the best member's fit can change the shared smoothing.
void DeCall::kinematic_pass() {
    say_blank();
    say4("[Kinematical fitting]");
    // Built at the first pass and kept: the fluxes and weights it is made from do not change after
    // setup. Each member just sets its own model.
    if (!kin) kin = std::make_unique<KinematicChi2>(o_lambda, o_fluxes, Span1<const double>(o_weight), n);
    const double vlo = paramlow(S + 4), vhi = paramupp(S + 4);
    const double slo = paramlow(S + 5), shi = paramupp(S + 5);
    // Must come before the loop. The models use the unsmoothed base, so the smoothing done for the
    // best member part-way through does not touch them.
    const bool together = member_models();
    for (int m = 1; m <= NP; ++m) {
        double v = v0_besty, s = vd_besty;
        // The member's model on the unsmoothed base.
        if (together) {
            kin->set_model(kin_models.column(m).head(static_cast<std::size_t>(n)));
        } else {
            row_to_aux(popx_now, m);
            double chi2 = 0.0, bal = 0.0, adev = 0.0;
            int feas = 1;
            objective_call(b_fluxes, popx_aux, synthkin, chi2, bal, adev, feas);
            kin->set_model(synthkin);
        }

        // The sigma passed in is the current vd_besty, so members after the best one start from
        // its new value if that was accepted.
        const MemberKinematics fit = fit_kinematics(*kin, s, vlo, vhi, slo, shi, iskeepon);
        v = fit.v;
        s = fit.sigma;
        const double fmin = fit.fmin;

        for (Mat1<double>* pop : {&popx_now, &popxbest}) {
            (*pop)(m, S + 4) = v;
            (*pop)(m, S + 5) = s;
            (*pop)(m, S + 6) = v;
            (*pop)(m, S + 7) = s;
        }
        if (m != ind_best) continue;
        // The balance is added whether or not the member is feasible. For a feasible one with
        // s_viable 1000 and balance 30, the fit is accepted when fmin is 970 or less.
        const double chi2_sys = fmin + cbal_pop(m);
        echo_kv("FittingF", ff::tE(s_viable(m), 25, 5));
        echo_kv("chi2_sys", ff::tE(chi2_sys, 25, 5));
        if (chi2_sys <= s_viable(m)) {
            s_viable(m) = chi2_sys;
            v0_besty = v;
            vd_besty = s;
            best_ind(S + 4) = v;
            best_ind(S + 5) = s;
            best_ind(S + 6) = v;
            best_ind(S + 7) = s;
            // Later trials are evaluated on this new base, while the other members keep the values
            // they got on the old one until a trial replaces them.
            smooth_base(v, s);
        }
        echo_kv("v0_besty", ff::tE(v0_besty, 25, 5));
        echo_kv("vd_besty", ff::tE(vd_besty, 25, 5));
        say4("[Kinematical fitting]");
    }
}

}  // namespace

// Sets a variable shared by the whole program, so it holds for later calls until it is set again.
void detail::form_member_models_together(bool together) { models_together = together; }

// Returns false when the arrays do not fit or no starting population can be made, with iskeepon
// set to 0. Any other end returns true, even at the evaluation cap, so chrverge is what tells
// whether a completed cycle converged.
bool DE_Synthesis(ObjectiveFunction objective, const Mat1<double>& b_fluxes, Span1<const double> o_lambda,
                  Span1<const double> o_fluxes, Span1<const double> o_errors, Span1<const double> red_term,
                  Span1<const double> qhc_base, Span1<const double> fluxnorm, Span1<double> best_ind,
                  Span1<double> synthesy, Span1<const int> demethod, Span1<const double> paramlow,
                  Span1<const double> paramupp, double& best_val, double& bestfval, Mat1<double>& popxbest,
                  Mat1<double>& soma_par, Mat1<double>& quad_par, Span1<const double> oel_nebf,
                  Span1<const double> qlbdline, Span1<const double> paramfit, Span1<const double> paramerr,
                  Span1<const int> physical, double fitnessv, double cruzover, double& mutation, double& randomcr,
                  double lbd_norm, double qlbdnorm, double& bestfeas, double tnowloop, double threshoff,
                  double converge, int nglambda, int num_base, int flag_bpt, int n_elines, int n_epars, int dimparam,
                  int maxitera, int& ncompute, int nindivid, int& n_passos, int frefresh, int strategy,
                  int paverage, int isnebcon, int isnebcpl, int isleakon, int self_con, int scndlife, int veskison,
                  const std::string& fileplot, int& machinep, int& chrverge, int seed_pop,
                  Span1<const int> indexcom, int& iskeepon, int verbose5, const std::string& arq_logs,
                  SmoothingCache* cache) {
    // Only binds the arguments and sizes nothing, so it can come before the check; the work arrays
    // are allocated in setup.
    DeCall c(DeArgs{objective, b_fluxes, o_lambda, o_fluxes, o_errors, red_term, qhc_base, fluxnorm, best_ind, synthesy,
             demethod, paramlow, paramupp, best_val, bestfval, popxbest, soma_par, quad_par, oel_nebf, qlbdline,
             paramfit, paramerr, physical, fitnessv, cruzover, mutation, randomcr, lbd_norm, qlbdnorm, bestfeas,
             tnowloop, threshoff, converge, nglambda, num_base, flag_bpt, n_elines, n_epars, dimparam, maxitera,
             ncompute, nindivid, n_passos, frefresh, strategy, paverage, isnebcon, isnebcpl, isleakon, self_con,
             scndlife, veskison, fileplot, machinep, chrverge, seed_pop, indexcom, iskeepon, verbose5, arq_logs, cache});
    // Sizes the arrays must have for the counts handed in; a mismatch is a
    // caller's error that must not reach memory it does not own.
    const int S = num_base + isnebcpl;
    const auto at_least = [](int have, int need) { return have >= need; };
    // Later code indexes up to these sizes without further tests. With num_base = 10, isnebcpl = 1
    // and isleakon = 1, S is 11 and dimparam must be at least 19.
    bool fits =
        nglambda >= 1 && nindivid >= 1 && num_base >= 1 && dimparam >= S + 7 + isleakon && dimparam <= kMaxSlots &&
        at_least(o_lambda.size(), nglambda) && at_least(o_fluxes.size(), nglambda) &&
        at_least(o_errors.size(), nglambda) && at_least(red_term.size(), nglambda) &&
        at_least(synthesy.size(), nglambda) && at_least(b_fluxes.rows(), nglambda) &&
        at_least(b_fluxes.cols(), num_base) && at_least(qhc_base.size(), num_base) &&
        at_least(fluxnorm.size(), num_base) && at_least(best_ind.size(), dimparam) &&
        at_least(paramlow.size(), dimparam) && at_least(paramupp.size(), dimparam) &&
        at_least(indexcom.size(), dimparam) && at_least(demethod.size(), 2) && at_least(oel_nebf.size(), 4) &&
        at_least(qlbdline.size(), 4) && at_least(physical.size(), 41) && at_least(paramfit.size(), 41 * n_epars) &&
        at_least(paramerr.size(), 41 * n_epars) && n_epars >= 20;
    // Larger matrices are accepted, since the loops stay within nindivid x dimparam.
    for (const Mat1<double>* m : {&popxbest, &soma_par, &quad_par})
        fits = fits && m->rows() >= nindivid && m->cols() >= dimparam;
    if (!fits) {
        problem_terminal(Banner::FIT, {msg38("[DESynthesis] arrays too small @"),
                                       "... dimparam, nindivid, nglambda: " + ff::tI(dimparam) + " " +
                                           ff::tI(nindivid) + " " + ff::tI(nglambda)});
        iskeepon = 0;
        return false;
    }
    // A cycle needs at least one generation.
    c.maxitera = maxitera = std::max(maxitera, 1);
    c.setup();
    if (!c.initial_population()) return false;
    // Remembered before the first generation, because trial_vectors overwrites mutation when
    // demethod(1) is 1 or 2.
    c.F0 = mutation;
    for (;;) {
        for (int g = 1; g <= maxitera;) {
            c.generation(g);
            ++g;
            if (c.target_reached()) return true;
            // Depends on the evaluation count, not on g: with NP = 30 and maxitera = 100 the first
            // pass follows generation 9, at 300 evaluations, and then every tenth. The lower limit
            // of 1 on maxitera keeps the remainder defined.
            if (ncompute % maxitera == 0) c.kinematic_pass();
        }
        if (c.end_of_cycle()) break;
    }
    c.finish();
    return true;
}

}  // namespace vesk
