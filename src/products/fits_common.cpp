/*
 * Writes the header keywords that several FITS products share. The kind of product decides which
 * counts and flags go in, while the nebular and pixel-axis blocks are the same for each caller.
 * All of it goes through FitsProduct, which must have been created first and which skips writes
 * once it is no longer live.
 */
#include <cmath>

#include "common/text.h"
#include "products/fits_writers.h"
#include "products/header_text.h"

namespace vesk {

namespace {

struct KindTexts {
    const char* key;
    const char* value;
};

KindTexts product_keyword(FitsKind kind) {
    switch (kind) {
        case FitsKind::Statistics:
            return {"ST__FITS", "Statistics & products!"};
        case FitsKind::EmissionLines:
            return {"EL__FITS", "Fitted Emission-Lines!"};
        case FitsKind::PopVectors:
            return {"POPX_VEC", "Pop. vector --> Arrays"};
        case FitsKind::Spectra:
            break;
    }
    // Reached by Spectra through its break, and by a value outside the enum.
    return {"SPEC__1D", "Spectra from VESK population synthesis"};
}

}  // namespace

void fits_common_block(FitsProduct& f, FitsKind kind, const modvariabletype& s) {
    const KindTexts product = product_keyword(kind);
    f.text("VESK_ver", s.comments);
    f.text("TARN_ver", "VESK version ---> TarnBorelaKL");
    f.text("OBJ_TYPE", "GALAXY - Extragalactic");
    f.text(product.key, product.value);
    // Works on the COMMENT cards that create() wrote, and deletes one of them, so it belongs here
    // once per file.
    f.replace_comment("FITS Standard V.376, P.359; 2001A&A...376..359H");
    f.text("arq_base", base_name(s.arq_base));
    f.text("arq_conf", base_name(s.arq_conf));
    f.text("arq_mask", base_name(s.arq_mask));
    f.text("R_LawOPT", trim(s.r_lawopt) == "CAL" ? "Calzetti (2001)" : "Cardelli, Clayton and Mathis (1988)");

    const bool lines = kind == FitsKind::EmissionLines, spectra = kind == FitsKind::Spectra;
    if (lines) {
        f.integer("NE_lines", kLineRows);
        f.integer("N_params", kLineValues);
        f.integer("Totlines", kLineRows * kLineValues);
    } else {
        f.integer("Numparam", s.numparam);
        // The nebular and power-law elements are counted in num_base but reported by their own
        // flags below: 47 elements with both on give 45.
        f.integer("Num_base", s.num_base - s.isnebcon - s.isnebcpl);
        f.integer("Nindivid", s.nindivid);
        f.integer("Nleffect", s.nleffect);
    }
    if (spectra) f.integer("NGlambda", s.nglambda);
    f.integer("IsNEBcOn", s.isnebcon);
    f.integer("IsNEBcPL", s.isnebcpl);
    f.integer("IsLeakOn", s.isleakon);
    f.integer("Self_Con", s.self_con);
    if (lines || spectra) f.integer("Converge", s.chrverge);
    if (!spectra) f.integer("Flag_BPT", s.flag_bpt);

    f.real("ElapsedT", s.partempo(2) - s.partempo(1), "Time to fit");
    f.real("lambda_0", s.lbd_norm, "Norm. wavelength");
    f.real("galsnorm", s.galsnorm, kind == FitsKind::PopVectors ? "Norm.       flux" : "Norm. flux");
    // Stored as a logarithm because real() keeps three decimals in exponent form: 1e-17 becomes
    // -17. A unit of 0 gives minus infinity, which real() writes as -999 and counts.
    f.real("FluxUnit", std::log10(s.fluxunit), "Flux units in log10");
    if (kind == FitsKind::Statistics || kind == FitsKind::PopVectors) f.real("L_DisMpc", s.l_dismpc, "Luminosity dist");
}

void fits_nebular_block(FitsProduct& f, const modvariabletype& s) {
    f.real("Telectro", s.telectro);
    f.real("Delectro", s.delectro);
    f.real("Gextinct", s.gextinct);
    f.real("GextBdev", s.stellar_extinction.deviation);
    f.real("Gnebular", s.nebular_extinction.best);
    f.real("GnebBdev", s.nebular_extinction.deviation);
}

// With all three at 1 the axis coordinate is the pixel number itself: pixel 5 lies at 1 + (5 - 1)
// * 1 = 5. Column numbers quoted in the header texts can therefore be read straight off the axis.
void fits_pixel_axis(FitsProduct& f) {
    f.real("CRVAL1", 1.0, "Coordinate at reference pixel");
    f.real("CRPIX1", 1.0, "Reference pixel");
    f.real("CDELT1", 1.0, "Coord. incr. per pixel (original value)");
}

}  // namespace vesk
