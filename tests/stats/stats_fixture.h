#pragma once
// Hand-made run states for the statistics: a population of solutions over a
// small base library on a short grid, and the reference cases committed in
// fixtures/stats/stats_refs.txt.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_state.h"

namespace vesk::statstest {

using Values = std::vector<double>;

// The lines "<case>.<in|out>.<name> <count> <values>" of the reference file.
inline std::map<std::string, Values> read_refs() {
    std::map<std::string, Values> m;
    std::ifstream in(std::string(VESK_FIXTURES) + "/stats/stats_refs.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        std::string key;
        std::size_t count = 0;
        ss >> key >> count;
        Values v(count);
        for (auto& x : v) ss >> x;
        m[key] = v;
    }
    return m;
}

// A state of its own (the run state is large; tests keep theirs on the heap).
inline std::unique_ptr<modvariabletype> fresh_state() { return std::make_unique<modvariabletype>(); }

// Sets the grid, the flat spectra and everything else the statistics read,
// from the inputs of one reference case.
inline void load_case(modvariabletype& s, const std::map<std::string, Values>& r, const std::string& c) {
    auto in = [&](const std::string& name) -> const Values& { return r.at(c + ".in." + name); };
    const Values& sw = in("switches");
    s.num_base = static_cast<int>(sw[0]);
    s.isnebcon = static_cast<int>(sw[1]);
    s.isnebcpl = static_cast<int>(sw[2]);
    s.isleakon = static_cast<int>(sw[3]);
    s.self_con = static_cast<int>(sw[4]);
    s.nindivid = static_cast<int>(sw[5]);
    s.numparam = static_cast<int>(sw[6]);
    const Values& g = in("grid");
    const int n = static_cast<int>(g[2]);
    s.nglambda = n;
    const Values& sc = in("scalars");
    s.lbd_norm = sc[0];
    s.galsnorm = sc[1];
    s.fluxunit = sc[2];
    s.log4pid2 = sc[3];
    s.qlbdnorm = sc[5];
    for (Vec1<double>* v : {&s.grlambda, &s.red_term, &s.synthesy, &s.maskzero, &s.grfluxes, &s.grerrors})
        v->assign(static_cast<std::size_t>(n), 0.0);
    for (int l = 1; l <= n; ++l) {
        s.grlambda(l) = g[0] + g[1] * (l - 1);
        s.red_term(l) = sc[4];
        s.synthesy(l) = sc[6];
        s.grfluxes(l) = sc[6];
        s.grerrors(l) = 0.1;
    }
    s.sgreater = 0.0;
    s.issorted = 1;
    s.qlbdline = Vec1<double>(in("qlbdline"));
    for (int k = 1; k <= 4; ++k) {
        s.oel_nebl(k) = in("oel_nebl")[static_cast<std::size_t>(k - 1)];
        s.oel_nebf(k) = in("oel_nebf")[static_cast<std::size_t>(k - 1)];
    }
    s.age_base = Vec1<double>(in("age_base"));
    s.met_base = Vec1<double>(in("met_base"));
    s.mst_base = Vec1<double>(in("mst_base"));
    s.qhc_base = Vec1<double>(in("qhc_base"));
    s.qhe1base = Vec1<double>(in("qhe1base"));
    s.qhe2base = Vec1<double>(in("qhe2base"));
    s.fluxnorm.fill(0.0);
    for (int j = 1; j <= s.num_base; ++j) s.fluxnorm(j) = in("fluxnorm")[static_cast<std::size_t>(j - 1)];
    s.s_fluxes.resize(static_cast<std::size_t>(n), static_cast<std::size_t>(s.num_base), 1.0);
    s.exploded.fill(0.0);
    const Values& x = in("exploded");
    for (std::size_t k = 0; k < x.size(); ++k) s.exploded(static_cast<int>(k) + 1) = x[k];
    const Values& pop = in("popx_now");
    s.popx_now.resize(static_cast<std::size_t>(s.nindivid), static_cast<std::size_t>(s.numparam), 0.0);
    for (int i = 1; i <= s.nindivid; ++i)
        for (int k = 1; k <= s.numparam; ++k)
            s.popx_now(i, k) = pop[static_cast<std::size_t>((i - 1) * s.numparam + k - 1)];
    const int rows[4] = {15, 16, 24, 41};
    const Values& lines = in("lines");
    const Values& errs = in("lines_err");
    for (int k = 0; k < 4; ++k) {
        s.physical(rows[k]) = static_cast<int>(in("physical")[static_cast<std::size_t>(k)]);
        for (int v = 1; v <= 21; ++v) {
            s.paramfit(21 * (rows[k] - 1) + v) = lines[static_cast<std::size_t>(21 * k + v - 1)];
            s.paramerr(21 * (rows[k] - 1) + v) = errs[static_cast<std::size_t>(21 * k + v - 1)];
        }
    }
    s.iskeepon = 1;
    s.verbose2 = 0;
}

// Relative agreement, exact for a reference of 0.
inline ::testing::AssertionResult near_rel(double got, double want, double rel) {
    if (std::fabs(got - want) <= rel * std::fabs(want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (relative "
                                         << (want != 0.0 ? std::fabs(got - want) / std::fabs(want) : 0.0) << ")";
}

}  // namespace vesk::statstest
