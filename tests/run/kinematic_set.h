#pragma once
// The galaxies of the test-data tool's kinematics set (vesk_make_testdata
// --kinematics DIR): noiseless models with the error of each pixel at a
// signal-to-noise ratio of 1, and their truths. The tests draw the noise
// themselves, so that any number of draws is made at test time and none is
// stored.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/constants.h"
#include "testkit.h"

namespace vesk::kinematic_set {

// The kinds of galaxy of the set, in the tool's order.
inline const std::vector<std::string>& kinds() {
    static const std::vector<std::string> k = {"old100", "old200", "old300", "post_starburst", "star_forming"};
    return k;
}
// Redshifts of the blind set and velocities (km/s) of the set near rest.
inline const std::vector<std::string>& blind_redshifts() {
    static const std::vector<std::string> z = {"0.005", "0.020", "0.035", "0.050", "0.065", "0.080", "0.100"};
    return z;
}
inline const std::vector<std::string>& rest_velocities() {
    static const std::vector<std::string> v = {"-350", "-250", "-150", "-050", "+050", "+150", "+250", "+350"};
    return v;
}

struct Model {
    std::vector<double> lambda, flux, unit_error;
    double z = 0.0, sigma = 0.0;
    int lines = 0;  // emission lines put into the galaxy
};

// Writes the set into dir (with its base library in dir/base); false when
// the tool failed.
inline bool make(const std::string& dir) {
    const std::string cmd = std::string("'") + VESK_MAKE_TESTDATA + "' --kinematics '" + dir + "' > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The model named `name` (blind_KIND_zZ or rest_KIND_vV) of the set in dir.
inline Model read(const std::string& dir, const std::string& name) {
    Model m;
    std::istringstream in(testkit::slurp(dir + "/kinematics/" + name + ".model.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with('#')) continue;
        std::istringstream s(line);
        double l = 0, f = 0, e = 0;
        if (s >> l >> f >> e) {
            m.lambda.push_back(l);
            m.flux.push_back(f);
            m.unit_error.push_back(e);
        }
    }
    std::istringstream t(testkit::slurp(dir + "/kinematics/" + name + ".truth.txt"));
    while (std::getline(t, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "redshift") s >> m.z;
        if (key == "sigma_star_kms") s >> m.sigma;
        if (key == "emission_lines") s >> m.lines;
    }
    return m;
}

// Normal deviates that are the same on every platform (splitmix64 and the
// Box-Muller transform).
class Normal {
public:
    explicit Normal(std::uint64_t seed) : s_(seed) {}
    double operator()() {
        const double u1 = uniform(), u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
    }
    double uniform() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return (static_cast<double>(z >> 11) + 0.5) * (1.0 / 9007199254740992.0);
    }

private:
    std::uint64_t s_;
};

// One noise draw of the model at signal-to-noise ratio sn: fluxes and errors.
inline void draw(const Model& m, double sn, std::uint64_t seed, std::vector<double>& flux, std::vector<double>& error) {
    Normal normal(seed);
    flux.resize(m.flux.size());
    error.resize(m.flux.size());
    for (std::size_t i = 0; i < m.flux.size(); ++i) {
        error[i] = m.unit_error[i] / sn;
        flux[i] = m.flux[i] + error[i] * normal();
    }
}

// A draw written as a four-column text table (wavelength, flux, error, flag 0).
inline std::string text_table(const Model& m, const std::vector<double>& flux, const std::vector<double>& error) {
    std::ostringstream s;
    s.precision(9);
    s << "# SYNTHETIC spectrum: a noise draw of a model of the test-data tool\n";
    for (std::size_t i = 0; i < m.lambda.size(); ++i)
        s << m.lambda[i] << ' ' << flux[i] << ' ' << error[i] << " 0\n";
    return s.str();
}

}  // namespace vesk::kinematic_set
