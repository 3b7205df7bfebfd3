/*
 * Decides which fitted lines are believable by comparing fluxes, widths and velocities between
 * lines, and records the verdict per table row in physical (1 accepted, 0 rejected). The checks
 * share one LineFitCall and build on each other: red_lines settles Halpha and the [NII] doublet,
 * which the blue, Hbeta, sulphur and hydrogen checks then take as reference, so it has to come
 * first. Most comparisons run over the three result blocks of a row. Some checks also change
 * isuccess, the verdict of the call as a whole, while others touch only the flags.
 */
#include "lines/line_checks.h"

#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "lines/group_fit.h"
#include "lines/line_diagnostics.h"
#include "lines/line_results.h"

namespace vesk {

namespace {

using namespace row;

// compare_fits reads these values back, so it works with whatever the latest caller stored. The
// other checks store theirs too but compare against literals.
void set_tolerances(LineFitCall& c, double siglow, double sigupp, double vellow, double velupp) {
    c.siglow = siglow;
    c.sigupp = sigupp;
    c.vellow = vellow;
    c.velupp = velupp;
}

double flux(const LineFitCall& c, int k, int b) { return c.fit(k, b, off::flux); }
double sig(const LineFitCall& c, int k, int b) { return c.fit(k, b, off::sigma); }
// Both ends are included, and a NaN in any argument gives false, so an undefined width or velocity
// fails its check.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }
void message(const LineFitCall& c, const std::string& text) {
    if (c.verbose) say4(text);
}
std::string f15(double v) { return ff::F(v, 15, 5); }

}  // namespace

// Shift of the fitted centre from the table wavelength, as a velocity: a centre 1 Angstrom above
// 5000 gives c / 5000, about 60 km/s.
double centroid_velocity(const LineFitCall& c, int k, int b) {
    const double l0 = c.table.paramlbd(k);
    return kSpeedOfLight * (c.fit(k, b, off::lambda) - l0) / l0;
}

// A fit can split one shift between the line's own centre and the common velocity, so lines of
// different groups are compared by the sum. The small product term is left out, about 0.1 km/s for
// shifts of 100 and 300.
double total_velocity(const LineFitCall& c, int k, int b) {
    return centroid_velocity(c, k, b) + c.fit(k, b, off::vel);
}

void red_lines(LineFitCall& c) {
    set_tolerances(c, 0.4, 1.6, -150.0, 150.0);
    auto& ph = c.physical;
    // The doublet ratio, 3 in theory.
    for (int b = 1; b <= 3; ++b) {
        // A 6548 flux that is not positive gives r = 0, which falls outside the range and avoids
        // the division.
        const double r = flux(c, NII6548, b) > 0.0 ? flux(c, NII6584, b) / flux(c, NII6548, b) : 0.0;
        if (within(r, 1.5, 5.0) && r > 0.0) {
            ph(NII6548) = ph(NII6584) = 1;
            continue;
        }
        message(c, "... [NII]6584/[NII]6548 Fail");
        message(c, "... " + ff::tI(b) + " " + ff::F(r, 25, 5));
        ph(NII6548) = 0;
        // A ratio that is too high means the weaker line is too faint, and the stronger one may
        // still stand. Fluxes 12 and 2 give r = 6, and 12 > 10 keeps 6584; fluxes 2 and 2 give r =
        // 1 and drop both.
        if (flux(c, NII6584, b) > 5.0 * flux(c, NII6548, b)) {
            ph(NII6584) = 1;
            message(c, "... [NII]6584 Preserved ");
        } else {
            ph(NII6584) = 0;
        }
    }
    // The widths of the doublet.
    if (ph(NII6548) == 1 && ph(NII6584) == 1) {
        // Each block sets both flags anew, so the flags of block 3 are the ones the next step
        // reads. With a 6584 sigma of 2.0, the 6548 sigma must lie within 0.8 .. 3.2.
        for (int b = 1; b <= 3; ++b) {
            const double s40 = sig(c, NII6548, b), s42 = sig(c, NII6584, b);
            if (within(s40, 0.4 * s42, 1.6 * s42) && s40 > 0.0 && s42 > 0.0) {
                ph(NII6548) = ph(NII6584) = 1;
            } else {
                message(c, "... [NII] sigma Fail ");
                ph(NII6548) = ph(NII6584) = 0;
            }
        }
    }
    // Halpha against the doublet, or [NII] 6584 alone against Halpha.
    if (ph(NII6548) == 1 && ph(NII6584) == 1 && ph(Halpha) == 1) {
        // With both doublet lines accepted, a mismatch counts against Halpha and leaves the
        // doublet alone. In the next branch, where 6584 stands without its partner, the mismatch
        // counts against 6584 instead.
        for (int b = 1; b <= 3; ++b) {
            const double s40 = sig(c, NII6548, b), s42 = sig(c, NII6584, b), s41 = sig(c, Halpha, b);
            if (within(s40, 0.4 * s41, 1.6 * s41) && within(s42, 0.4 * s41, 1.6 * s41) && s40 > 0.0 && s42 > 0.0 &&
                s41 > 0.0) {
                ph(Halpha) = 1;
            } else {
                ph(Halpha) = 0;
                message(c, "... [Halpha] FWHM Fail: WARNING ");
                message(c, ff::listed({s40, s42, s41}));
            }
        }
        // Records that the comparison with Halpha took place, whatever its outcome. hbetaline uses
        // it to decide whether Halpha falls together with Hbeta.
        c.fwhmdone = 1;
    } else if (ph(NII6548) == 0 && ph(NII6584) == 1 && ph(Halpha) == 1) {
        for (int b = 1; b <= 3; ++b) {
            const double s42 = sig(c, NII6584, b), s41 = sig(c, Halpha, b);
            if (within(s42, 0.4 * s41, 1.6 * s41) && s42 > 0.0 && s41 > 0.0) {
                ph(NII6584) = 1;
            } else {
                ph(NII6584) = 0;
                message(c, "... [NII] FWHM Fail: WARNING ");
                message(c, ff::listed({s42, s41}));
            }
        }
        c.fwhmdone = 1;
    } else {
        c.fwhmdone = 0;
    }
    if (ph(NII6584) == 1 && ph(Halpha) == 1) nii_halpha_ratios(c);
}

void bluelines(LineFitCall& c) {
    set_tolerances(c, 0.5, 1.5, -120.0, 120.0);
    auto& ph = c.physical;
    for (int b = 1; b <= 3; ++b) {
        // The -999 for a missing 4959 flux lies outside 2.3 .. 3.5, so both lines are rejected.
        // Fluxes 30 and 10 give 3 and pass.
        const double r = flux(c, OIII4959, b) > 0.0 ? flux(c, OIII5007, b) / flux(c, OIII4959, b) : -999.0;
        ph(OIII4959) = ph(OIII5007) = within(r, 2.3, 3.5) && r > 0.0 ? 1 : 0;
    }
    if (ph(OIII4959) == 1 && ph(OIII5007) == 1) {
        for (int b = 1; b <= 3; ++b) {
            const double s26 = sig(c, OIII4959, b), s28 = sig(c, OIII5007, b);
            ph(OIII4959) = ph(OIII5007) = within(s26, 0.5 * s28, 1.5 * s28) && s26 > 0.0 && s28 > 0.0 ? 1 : 0;
        }
    }
    // [OIII] 5007 alone, against the widths of the [NII] doublet.
    if (ph(OIII5007) == 0) {
        for (int b = 1; b <= 3; ++b) {
            const double s28 = sig(c, OIII5007, b), s40 = sig(c, NII6548, b), s42 = sig(c, NII6584, b);
            const bool ok = within(s28, 0.5 * s42, 1.5 * s42) && within(s28, 0.5 * s40, 1.5 * s40) && s28 > 0.0 &&
                            ph(NII6548) == 1 && ph(NII6584) == 1 && c.group0ok == 1;
            ph(OIII5007) = ok ? 1 : 0;
        }
    }
}

void hbetaline(LineFitCall& c, int ig) {
    set_tolerances(c, 0.5, 1.5, -300.0, 300.0);
    if (ig != 4) return;
    auto& ph = c.physical;
    // Taken before the tests, because Hbeta may lose its flag below and the ratios depend on the
    // state at entry.
    const bool usable_at_start = ph(Hbeta) == 1 && ph(Halpha) == 1;
    bool one_passed_in_block3 = false;
    if (ph(Halpha) == 1) {
        bool failed_in_block3 = false;
        // A failure in any block clears isuccess for good, but the flags of Hbeta and Halpha
        // depend on block 3 alone.
        for (int b = 1; b <= 3; ++b) {
            const double fb = flux(c, Hbeta, b);
            const double ratio = fb > 0.0 ? flux(c, Halpha, b) / fb : -999.0;
            const bool ratio_ok = fb > 0.0 && ratio > 1.5;
            if (!ratio_ok) {
                message(c, "Hbeta ampl. FAIL" + f15(ratio));
                c.isuccess = 0;
            }
            const double s24 = sig(c, Hbeta, b), s41 = sig(c, Halpha, b);
            const bool width_ok = within(s24, 0.5 * s41, 1.5 * s41);
            if (!width_ok) {
                message(c, "... Hbeta sigma FAIL" + f15(s24) + f15(0.5 * s41) + f15(1.5 * s41));
                c.isuccess = 0;
            }
            const double va = centroid_velocity(c, Halpha, b), vb = centroid_velocity(c, Hbeta, b);
            const double d = va - vb;
            const bool vel_ok = within(d, -300.0, 300.0);
            if (!vel_ok) {
                message(c, "Hbeta vel.  FAIL" + f15(va) + f15(vb) + f15(d) + f15(-300.0) + f15(300.0) +
                               f15(c.table.paramlbd(Hbeta)));
                c.isuccess = 0;
            }
            if (b == 3) {
                failed_in_block3 = !(ratio_ok && width_ok && vel_ok);
                one_passed_in_block3 = ratio_ok || width_ok || vel_ok;
            }
        }
        if (failed_in_block3) {
            ph(Hbeta) = 0;
            // Without a width comparison against [NII], Halpha has no other support and is
            // rejected along with Hbeta.
            if (c.fwhmdone == 0) ph(Halpha) = 0;
        }
    }
    if (usable_at_start && one_passed_in_block3) oiii_hbeta_ratios(c);
    // Runs for group 4 even when Halpha was rejected and no comparison was made.
    classify(c);
}

void sulfurred(LineFitCall& c, int ig) {
    set_tolerances(c, 0.5, 1.5, -200.0, 200.0);
    if (ig != 2) return;
    auto& ph = c.physical;
    if (!(ph(SII6716) == 1 && ph(SII6731) == 1)) return;
    // Works as a latch: once either flag is 0, every later call keeps both at 0, so one failed
    // comparison in any block rejects the pair.
    auto reject_unless = [&](bool ok) {
        if (!(ok && ph(SII6716) == 1 && ph(SII6731) == 1)) ph(SII6716) = ph(SII6731) = 0;
    };
    for (int b = 1; b <= 3; ++b)
        for (int ref : {SII6731, NII6548, NII6584})
            reject_unless(within(sig(c, SII6716, b), 0.5 * sig(c, ref, b), 1.5 * sig(c, ref, b)));
    for (int b = 1; b <= 3; ++b)
        for (int ref : {NII6548, NII6584}) {
            // Compares the fitted velocity parameter alone, without the shift of the line centre
            // that total_velocity adds.
            const double v = c.fit(SII6716, b, off::vel), vr = c.fit(ref, b, off::vel);
            reject_unless(within(v, vr - 200.0, vr + 200.0));
        }
}

// Returns true when the group is rejected. That includes a call entered with isuccess = 0, for
// which no row is compared.
bool hydrogenl(LineFitCall& c, int ig) {
    set_tolerances(c, 0.75, 1.25, -50.0, 50.0);
    auto& ph = c.physical;
    const LineTable& t = c.table;
    // Without an accepted Halpha there is nothing to support the weaker hydrogen lines, so the
    // whole group is dropped at once. isuccess is left as it was.
    if (ph(Halpha) <= 0 && c.group0ok == 1) {
        for (int k = 1; k <= kLineRows; ++k)
            if (t.hierarchy(k) == ig) ph(k) = 0;
        return true;
    }
    for (int k = 1; k <= kLineRows; ++k)
        if (t.hierarchy(k) == ig) message(c, "... Verifying Hydrogen line: " + ff::tI(ig) + " " + t.names(k));
    for (int j = 1; j <= kLineRows; ++j) {
        if (t.hierarchy(j) != ig) continue;
        // isuccess is tested again for each row, so after the first row that fails, the remaining
        // rows are skipped.
        if (!(ph(j) == 1 && c.isuccess == 1 && ph(Hbeta) == 1)) continue;
        for (int e = 1; e <= kLineRows; ++e) {
            if (t.hierarchy(e) != 4 || ph(e) != 1) continue;
            for (int b = 1; b <= 3; ++b) {
                if (within(sig(c, j, b), 0.75 * sig(c, e, b), 1.25 * sig(c, e, b))) {
                    ph(j) = 1;
                } else {
                    ph(j) = 0;
                    c.isuccess = 0;
                    message(c, "Failed sigma    " + t.names(j) + " " + t.names(e));
                }
                const double te = total_velocity(c, e, b), tj = total_velocity(c, j, b);
                // The width verdict just stored in ph(j) enters here, so a width failure also
                // reports a velocity failure.
                if (!(ph(j) == 1 && ph(e) == 1 && within(tj, te - 50.0, te + 50.0))) {
                    ph(j) = 0;
                    c.isuccess = 0;
                    message(c, "Failed velocity " + t.names(j) + " " + t.names(e) + " " + ff::tF(t.paramlbd(j), 25, 5));
                }
            }
        }
    }
    return c.isuccess == 0;
}

// Needs the tolerances set beforehand. The flag of row i starts at 1 and is part of each test, so
// one failure carries through to the end, and isuccess finishes equal to the flag. A success
// therefore overwrites an earlier isuccess of 0.
void compare_fits(LineFitCall& c, std::initializer_list<int> companions, int i) {
    auto& ph = c.physical;
    ph(i) = 1;
    for (int b = 1; b <= 3; ++b)
        for (int jj : companions) {
            const double dv = total_velocity(c, jj, b) - total_velocity(c, i, b);
            const bool pass = ph(i) == 1 && ph(jj) == 1 &&
                              within(sig(c, i, b), c.siglow * sig(c, jj, b), c.sigupp * sig(c, jj, b)) &&
                              within(dv, c.vellow, c.velupp);
            ph(i) = pass ? 1 : 0;
            c.isuccess = pass ? 1 : 0;
        }
}

void weak_line_check(LineFitCall& c, int i, std::initializer_list<int> companions, double vel) {
    set_tolerances(c, 0.8, 1.2, -vel, vel);
    for (int jj : companions) {
        // A weak line is judged only against accepted companions; if one is rejected, the weak
        // line falls without a comparison.
        if (c.physical(jj) != 1) {
            c.physical(i) = 0;
            c.isuccess = 0;
            return;
        }
    }
    compare_fits(c, companions, i);
}

void o_te_4363(LineFitCall& c) {
    c.o4363_checked = true;
    if (c.verbose) {
        say_blank();
        say4("... Verifying [OIII] 4363 weak-line for Te");
    }
    // This also guarantees that 4959 is accepted whenever 4363 survives, so only 4363 and 5007 are
    // tested below.
    weak_line_check(c, OIII4363, {OIII4959, OIII5007}, 150.0);
    auto& ph = c.physical;
    double r = -999.0;
    if (ph(OIII4363) == 1 && ph(OIII5007) == 1) {
        double sum = 0.0;
        bool formed = true;
        for (int b = 1; b <= 3; ++b) {
            const double den = flux(c, OIII4959, b) + flux(c, OIII5007, b);
            // One block without a positive denominator voids the mean, so whatever the division
            // adds to sum is then discarded.
            formed = formed && den > 0.0;
            sum += flux(c, OIII4363, b) / den;
        }
        if (formed) r = sum / 3.0;
        // The test r > 0 comes before the logarithm to protect it. Fluxes 1, 25 and 75 in each
        // block give r = 0.01 and a logarithm of -2, which passes.
        const bool ok = formed && r > 0.0 && within(std::log10(r), -3.5, -1.2);
        ph(OIII4363) = c.isuccess = ok ? 1 : 0;
    }
    if (!c.verbose) return;
    say4("... log Ratio: " + (r > 0.0 ? ff::tF(std::log10(r), 15, 5) : std::string("-999.00000")));
    bool first = true;
    for (int k : {OIII4363, OIII4959, OIII5007})
        for (int b = 1; b <= 3; ++b) {
            // The verdict appears on the first line only; the 23 blanks match its 20 characters of
            // text and 3 digits, keeping the columns aligned.
            std::string line = first ? "    ... ISuccess ==>" + ff::I(c.isuccess, 3) : std::string(23, ' ');
            first = false;
            for (int m = 1; m <= 7; ++m) line += f15(c.fit(k, b, m)) + f15(c.err(k, b, m));
            say(line);
        }
}

}  // namespace vesk
