#include "nebular/extinction_select.h"

#include <algorithm>
#include <functional>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"
#include "nebular/extinction_laws.h"
#include "numeric/clearing.h"

namespace vesk {
namespace {

// A law evaluated at one wavelength; it lowers the flag it is given when it
// is undefined there.
using Law = std::function<double(double lambda, int& flag)>;

Law choose_law(const std::string& code, const std::string& logfile) {
    if (code == "CAL") return [&logfile](double l, int& f) { return CALR_LawOPT(l, logfile, f); };
    if (code == "CCM") return [&logfile](double l, int& f) { return CCMR_LawOPT(l, 3.1, logfile, f); };
    if (code == "GD1" || code == "GD2" || code == "GD3") {
        return [&logfile, code](double l, int& f) { return gdnr_lawopt(l, code, logfile, f); };
    }
    for (int law = 1; law <= 5; ++law) {
        if (code == "HZ" + std::to_string(law)) {
            return [&logfile, law](double l, int& f) { return hznr_lawopt(l, law, logfile, f); };
        }
    }
    return [&logfile](double l, int& f) { return CCJR_LawOPT(l, logfile, f); };
}

// The law's value at lambda; false when the law is undefined there.
bool evaluate(const Law& law, double lambda, double& q) {
    int defined = 1;
    q = law(lambda, defined);
    return defined == 1;
}

std::string red_term_label(bool plus) { return plus ? "... Red term ==> +" : "... Red term ==> "; }

// One echo line of a term and its wavelength. The starburst law writes its
// terms in exponent form beside the wavelength, without fields, and marks a
// last term that is 0 or more in its label; the others put the term, with
// "+" before a term that is 0 or more, and the wavelength in fields of 25.
std::string term_line(const std::string& code, double term, double lambda, bool last) {
    const std::string wave = ff::tF(lambda, 15, 4);
    if (code == "CAL") return red_term_label(last && term >= 0.0) + ff::tE(term, 15, 4) + " | λ = " + wave;
    const std::string value = (code == "HZ4" && last) ? ff::tE(term, 15, 4) : ff::tF(term, 15, 4);
    return red_term_label(false) + pad_left((term >= 0.0 ? "+" : "") + value, 25) + " | λ = " + pad_left(wave, 25);
}

}  // namespace

void EvalRedTerm(Span1<const double> s_lambda, Span1<double> red_term, double lbd_norm, double& qlbdnorm,
                 std::string_view r_lawopt, const std::string& logfile, int& iskeepon, int verbose) {
    CleanAClear(red_term.span(), 0, 0);
    CleanRClear(qlbdnorm, 0, 0);

    const int positive =
        static_cast<int>(std::count_if(s_lambda.begin(), s_lambda.end(), [](double l) { return l > 0.0; }));
    const int n = std::min(positive, red_term.size());
    if (verbose == 1) say_blank();

    // The law code is a text of three characters.
    const std::string code = pad_right(r_lawopt.substr(0, std::min<std::size_t>(3, r_lawopt.size())), 3);
    const Law law = choose_law(code, logfile);

    // Without the law's value at the normalisation wavelength no term means
    // anything: the spectrum is dropped (the law has logged why).
    if (!evaluate(law, lbd_norm, qlbdnorm)) {
        qlbdnorm = 0.0;
        iskeepon = 0;
        return;
    }
    if (verbose == 1) {
        say4("[EvalRedTerm]");
        say4("... R_LawOPT ==> " + trim(code));
        say4("... lbd_norm ==> " + ff::tF(lbd_norm, 15, 3));
        say4("... qlbdnorm ==> " + ff::tF(qlbdnorm, 15, 6));
    }

    for (int i = 1; i <= n; ++i) {
        double q;
        // A point where the law is undefined keeps the term 0; the spectrum
        // goes on. 0.4·(qlbdnorm - q) is -0.4·(q - qlbdnorm) with a zero
        // that is +0, so the echo never writes "+-0.0000".
        if (evaluate(law, s_lambda(i), q)) red_term(i) = 0.4 * (qlbdnorm - q);
        if (s_lambda(i) == lbd_norm) red_term(i) = 0.0;  // exactly 0 there, whatever the law
    }

    if (verbose == 1) {
        if (n >= 1) {
            say4(term_line(code, red_term(1), s_lambda(1), false));
            say4(term_line(code, red_term(n), s_lambda(n), true));
        }
        say4("... IsKeepOn ==> " + ff::tI(iskeepon, 15));
        say4("[EvalRedTerm]");
    }

    // Terms that are all positive (a grid wholly redward of lbd_norm for a
    // law falling with wavelength), or no term at all, cannot be fitted.
    const int above =
        static_cast<int>(std::count_if(red_term.begin(), red_term.begin() + n, [](double t) { return t > 0.0; }));
    if (above == n) {
        iskeepon = 0;
        log_problem(logfile, Banner::FIT,
                    {msg38(n == 0 ? "[EvalRedTerm] No wavelength > 0 " : "[EvalRedTerm] Every red term is > 0 ")});
    }
}

}  // namespace vesk
