// recovery_table: how well the whole program recovers what the test-data
// tool put into its galaxies reddened with the starburst law.
//
// Usage: vesk_recovery [WORKDIR]   (default: a fresh directory under /tmp)
//
// Writes the test data into WORKDIR/td, runs the built program in list mode
// on the galaxies at S/N 30 and at S/N 50 and on the galaxy in the survey's
// file layout (flags read and masking on), with -e CALR and the default
// configuration (result page off), then reads the run-wide tables and the
// redshift of each "_1D.fits" image and prints, per galaxy, the fitted and
// the true values and their differences:
//   light-weighted mean log age, log Z/0.02 (of the light-weighted Z), A_V,
//   stellar velocity dispersion, cz (the redshift found and the systemic
//   velocity of the fit together);
//   at S/N 50, the fluxes of Hbeta, [OIII] 5007, Halpha and [NII] 6584
//   against the bound the line fit holds at each line's own peak S/N.
// It ends with the mean absolute errors of the S/N-30 set and their limits
// (log age 0.05 dex, log Z 0.1 dex, A_V 0.03 mag, sigma 5 km/s, cz 20 km/s)
// and exits with status 1 when a limit is not met.

#include <fitsio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr double kC = 299792.458;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Line {
    std::string name;
    double flux = 0.0, peak_sn = 0.0;
};
struct Truth {
    double z = 0, cz = 0, av = 0, sigma = 0, log_age = 0, log_z = 0;
    std::vector<Line> lines;
};

Truth read_truth(const std::string& path) {
    Truth t;
    std::istringstream in(slurp(path));
    std::string row;
    while (std::getline(in, row)) {
        std::istringstream s(row);
        std::string key;
        s >> key;
        if (key == "redshift") s >> t.z;
        if (key == "cz_kms") s >> t.cz;
        if (key == "A_V_stars") s >> t.av;
        if (key == "sigma_star_kms") s >> t.sigma;
        if (key == "log_age_light") s >> t.log_age;
        if (key == "log_Z_light") s >> t.log_z;
        if (key == "line") {
            Line l;
            double rest = 0;
            s >> l.name >> rest >> l.flux >> l.peak_sn;
            t.lines.push_back(l);
        }
    }
    return t;
}

// The rows of a run-wide table by spectrum name (first 50 characters), the
// header line of column names given by its first word.
std::map<std::string, std::vector<double>> table_rows(const std::string& path, int header_lines) {
    std::map<std::string, std::vector<double>> rows;
    std::istringstream in(slurp(path));
    std::string row;
    for (int k = 0; k < header_lines && std::getline(in, row); ++k) {
    }
    while (std::getline(in, row)) {
        if (row.size() < 50) continue;
        std::string name = row.substr(0, 50);
        name.erase(name.find_last_not_of(' ') + 1);
        name.erase(0, name.find_first_not_of(' '));
        std::istringstream s(row.substr(50));
        std::vector<double> v;
        double x;
        while (s >> x) v.push_back(x);
        rows[name] = v;
    }
    return rows;
}

std::vector<std::string> stats_columns(const std::string& path) {
    std::istringstream in(slurp(path));
    std::string row;
    for (int k = 0; k < 23 && std::getline(in, row); ++k) {
    }
    std::istringstream s(row);
    std::vector<std::string> names;
    std::string w;
    s >> w >> w;  // "# spectrum"
    while (s >> w) names.push_back(w);
    return names;
}

double fits_redshift(const std::string& path) {
    fitsfile* f = nullptr;
    int st = 0;
    double z = NAN;
    ffdkopn(&f, path.c_str(), READONLY, &st);
    ffgkyd(f, "redshift", &z, nullptr, &st);
    int cs = 0;
    ffclos(f, &cs);
    return st == 0 ? z : NAN;
}

std::string run(const std::string& dir, const std::string& cmd) {
    const std::string full = "cd '" + dir + "' && " + cmd + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(full.c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

void set_config(const std::string& path, const std::string& key, const std::string& value) {
    std::string conf = slurp(path);
    const std::size_t at = conf.find("#    [" + key + "]");
    if (at == std::string::npos) return;
    conf.replace(conf.rfind('\n', at) + 1, value.size(), value);
    std::ofstream(path, std::ios::binary) << conf;
}

// The RMS bound of the line fit at a line's peak S/N: 15 % at 10, 5 % at
// 30, 2 % at 100, straight in log S/N between them.
double line_bound(double sn) {
    const double x = std::log10(std::max(sn, 1.0));
    if (x <= 1.0) return 0.15;
    if (x <= std::log10(30.0)) return 0.15 + (0.05 - 0.15) * (x - 1.0) / (std::log10(30.0) - 1.0);
    if (x <= 2.0) return 0.05 + (0.02 - 0.05) * (x - std::log10(30.0)) / (2.0 - std::log10(30.0));
    return 0.02;
}

struct Fitted {
    bool found = false;
    double log_age = 0, log_z = 0, av = 0, sigma = 0, cz = 0, galsnorm = 0;
    std::vector<double> el;
};

Fitted fitted(const std::string& dir, const std::string& spectrum, const std::map<std::string, int>& col,
              const std::map<std::string, std::vector<double>>& stats,
              const std::map<std::string, std::vector<double>>& lines) {
    Fitted f;
    const std::string key = spectrum + ".VESK";
    auto s = stats.find(key);
    auto l = lines.find(key);
    const double z = fits_redshift(dir + "/" + key + "_1D.fits");
    if (s == stats.end() || l == lines.end() || !std::isfinite(z)) return f;
    auto value = [&](const char* name) { return s->second.at(static_cast<std::size_t>(col.at(name))); };
    f.found = true;
    f.log_age = value("bstLLage");
    f.log_z = std::log10(value("bst_Lmet") / 0.02);
    f.av = value("Gextinct");
    f.sigma = value("vdsysgal");
    f.cz = kC * ((1.0 + z) * (1.0 + value("v0sysgal") / kC) - 1.0);
    f.galsnorm = value("galsnorm");
    f.el = l->second;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::string work;
    if (argc > 1) {
        work = argv[1];
        fs::create_directories(work);
    } else {
        std::string tmpl = (fs::temp_directory_path() / "vesk-recovery-XXXXXX").string();
        work = ::mkdtemp(tmpl.data());
    }
    work = fs::absolute(work).string();
    const std::string td = work + "/td";
    if (std::system(("'" + std::string(VESK_MAKE_TESTDATA) + "' '" + td + "' > /dev/null").c_str()) != 0) {
        std::cerr << "vesk_recovery: the test-data tool failed\n";
        return 2;
    }
    const std::string vesk = std::string("OPENBLAS_NUM_THREADS=1 '") + VESK_BINARY + "'";
    // The redshift is searched over the range of the test galaxies (cz up to 27000 km/s).
    const std::string base = "-b '" + td + "/base/base_list.txt' -e CALR -z 0 30000 10 -v 0";

    // One run directory per set, each with the default configuration.
    struct Set {
        std::string name, list;
        bool flags;
    };
    const std::vector<Set> sets = {{"sn30", "list_sn30.txt", false}, {"sn50", "list_sn50.txt", false},
                                   {"survey", "survey_list.txt", true}};
    std::ofstream(td + "/recovery/survey_list.txt") << "1\nsurvey_like.fits\n";
    bool ok = true;
    std::vector<double> err_age, err_z, err_av, err_sigma, err_cz;
    std::printf("%-18s %8s %8s %7s %8s %8s %7s %7s %7s %8s %8s %7s %9s %9s %7s\n", "spectrum", "logt", "true",
                "d", "logZ", "true", "d", "A_V", "true", "sigma", "true", "d", "cz", "true", "d");
    std::vector<std::string> line_report;
    for (const Set& set : sets) {
        const std::string dir = work + "/" + set.name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The default configurations, written by a run on a spectrum too short to fit.
        std::ofstream(dir + "/short.txt") << "4000 1 0.1\n4002 1 0.1\n";
        run(dir, vesk + " -i short.txt " + base + " > /dev/null");
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("VESK_", 0) == 0 || n.rfind("short.txt", 0) == 0) fs::remove(e.path());
        }
        set_config(dir + "/VESK.config", "IsPlotOn", "0");
        if (set.flags) {
            set_config(dir + "/VESK.config", "IsFlagOn", "1");
            set_config(dir + "/VESK.config", "IsMaskOn", "1");
        }
        // The spectra and their list beside the run: products and tables land there.
        std::istringstream entries(slurp(td + "/recovery/" + set.list));
        std::string entry;
        std::getline(entries, entry);
        while (entries >> entry) fs::copy_file(td + "/recovery/" + entry, dir + "/" + entry);
        fs::copy_file(td + "/recovery/" + set.list, dir + "/" + set.list);
        run(dir, vesk + " -l " + set.list + " " + base + " > run.out");
        std::string stats_path, lines_path;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("SampleStatistics_", 0) == 0 && n.ends_with(".table")) stats_path = e.path().string();
            if (n.rfind("SampleEmissionEL_", 0) == 0 && n.ends_with(".table")) lines_path = e.path().string();
        }
        std::map<std::string, int> col;
        const std::vector<std::string> names = stats_columns(stats_path);
        for (std::size_t k = 0; k < names.size(); ++k) col[names[k]] = static_cast<int>(k);
        const auto stats = table_rows(stats_path, 23);
        const auto lines = table_rows(lines_path, 78);

        std::istringstream list(slurp(td + "/recovery/" + set.list));
        std::string spectrum;
        std::getline(list, spectrum);  // the count
        while (list >> spectrum) {
            const std::string stem = spectrum.substr(0, spectrum.rfind('.'));
            const Truth t = read_truth(td + "/recovery/" + stem + ".truth.txt");
            const Fitted f = col.count("bstLLage") ? fitted(dir, spectrum, col, stats, lines) : Fitted{};
            if (!f.found) {
                std::printf("%-18s no products\n", stem.c_str());
                ok = false;
                continue;
            }
            std::printf("%-18s %8.4f %8.4f %+7.4f %8.4f %8.4f %+7.4f %7.3f %7.3f %+7.3f %8.1f %8.1f %+7.1f %9.1f %9.1f %+7.1f\n",
                        stem.c_str(), f.log_age, t.log_age, f.log_age - t.log_age, f.log_z, t.log_z, f.log_z - t.log_z,
                        f.av, t.av, f.av - t.av, f.sigma, t.sigma, f.sigma - t.sigma, f.cz, t.cz, f.cz - t.cz);
            if (set.name == "sn30") {
                err_age.push_back(std::fabs(f.log_age - t.log_age));
                err_z.push_back(std::fabs(f.log_z - t.log_z));
                err_av.push_back(std::fabs(f.av - t.av));
                err_sigma.push_back(std::fabs(f.sigma - t.sigma));
                err_cz.push_back(std::fabs(f.cz - t.cz));
            }
            if (set.name == "survey") {
                const bool within = std::fabs(f.log_age - t.log_age) <= 0.1 && std::fabs(f.log_z - t.log_z) <= 0.2 &&
                                    std::fabs(f.av - t.av) <= 0.05 && std::fabs(f.sigma - t.sigma) <= 10.0 &&
                                    std::fabs(f.cz - t.cz) <= 20.0;
                std::printf("%-18s %s\n", "", within ? "within the S/N-30 limits of one galaxy" : "OUTSIDE the limits");
                ok = ok && within;
            }
            if (set.name != "sn50") continue;
            // Rows of the line table: Hbeta 24, [OIII] 5007 28, Halpha 41, [NII] 6584 42.
            const std::map<std::string, int> row = {{"Hbeta", 24}, {"[OIII]5007", 28}, {"Halpha", 41}, {"[NII]6584", 42}};
            for (const Line& l : t.lines) {
                auto r = row.find(l.name);
                if (r == row.end()) continue;
                // The fit measures in the rest frame, in units of the normalisation flux.
                const double measured = f.el.at(static_cast<std::size_t>(2 * (r->second - 1)));
                const double bound = line_bound(l.peak_sn);
                char text[200];
                if (measured == -999.0) {  // the table's marker: the line fit gave no flux
                    std::snprintf(text, sizeof text, "%-18s %-11s %11s %11.4e %8s peak S/N %6.1f bound %4.1f%% OUTSIDE",
                                  stem.c_str(), l.name.c_str(), "none", l.flux, "", l.peak_sn, 100.0 * bound);
                    line_report.push_back(text);
                    ok = false;
                    continue;
                }
                const double flux = measured * f.galsnorm * (1.0 + t.z);
                const double rel = (flux - l.flux) / l.flux;
                std::snprintf(text, sizeof text, "%-18s %-11s %11.4e %11.4e %+7.2f%% peak S/N %6.1f bound %4.1f%% %s",
                              stem.c_str(), l.name.c_str(), flux, l.flux, 100.0 * rel, l.peak_sn, 100.0 * bound,
                              std::fabs(rel) <= bound ? "" : "OUTSIDE");
                line_report.push_back(text);
                ok = ok && std::fabs(rel) <= bound;
            }
        }
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0.0;
        for (double x : v) s += x;
        return v.empty() ? NAN : s / static_cast<double>(v.size());
    };
    std::printf("\nS/N 30, mean absolute errors over %zu galaxies:\n", err_age.size());
    struct Limit {
        const char* what;
        double value, limit;
    };
    for (const Limit& l : {Limit{"log age (dex)", mean(err_age), 0.05}, Limit{"log Z (dex)", mean(err_z), 0.1},
                           Limit{"A_V (mag)", mean(err_av), 0.03}, Limit{"sigma (km/s)", mean(err_sigma), 5.0},
                           Limit{"cz (km/s)", mean(err_cz), 20.0}}) {
        const bool within = l.value <= l.limit;
        std::printf("  %-14s %9.4f   limit %7.3f  %s\n", l.what, l.value, l.limit, within ? "" : "OUTSIDE");
        ok = ok && within;
    }
    std::printf("\nS/N 50, line fluxes (fitted, true, difference, the line's peak S/N and its bound):\n");
    for (const std::string& r : line_report) std::printf("  %s\n", r.c_str());
    std::printf("\n%s\n", ok ? "all within their limits" : "NOT all within their limits");
    return ok ? 0 : 1;
}
