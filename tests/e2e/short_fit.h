#pragma once
// Real fits that take a moment, for the tests of whole runs: the test-data
// tool's galaxies, a library of eight of its spectra, and a configuration
// of one short cycle of each optimiser without a result page.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "testkit.h"

namespace vesk::e2e {

// Writes the test data into `dir` and beside its library a list of eight of
// its spectra, every fifth: "base/small_list.txt". False when the tool fails.
inline bool write_test_data(const std::string& dir) {
    const std::string cmd = std::string("'") + VESK_MAKE_TESTDATA + "' '" + dir + "' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    std::istringstream in(testkit::slurp(dir + "/base/base_list.txt"));
    std::string line, picked;
    int n = 0;
    std::getline(in, line);
    for (int k = 0; std::getline(in, line); ++k)
        if (k % 5 == 0) {
            picked += line + "\n";
            ++n;
        }
    testkit::spit(dir + "/base/small_list.txt", std::to_string(n) + "   every fifth\n" + picked);
    return true;
}

// Sets the value of the line of a configuration file that carries `key`.
// False when no line carries it.
inline bool set_config(const std::string& file, const std::string& key, const std::string& value) {
    std::string conf = testkit::slurp(file);
    const std::size_t at = conf.find("#    [" + key + "]");
    if (at == std::string::npos) return false;
    const std::size_t start = conf.rfind('\n', at) + 1;
    conf.replace(start, value.size(), value);
    testkit::spit(file, conf);
    return true;
}

// Writes the default configurations into `dir` by running the program
// there (`run_in_dir` runs it with the arguments given) on a spectrum too
// short to be fitted, then shortens the fit and sets `keys`. False when a
// key is missing.
template <class Run>
bool short_fit_config(const std::string& dir, Run run_in_dir, const std::map<std::string, std::string>& keys = {}) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    testkit::spit(dir + "/short.txt", "4000 1 0.1\n4002 1 0.1\n");
    run_in_dir("-i short.txt");
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("VESK_", 0) == 0 || n.rfind("short.txt", 0) == 0) fs::remove(e.path());
    }
    const std::string conf = dir + "/VESK.config";
    std::map<std::string, std::string> all = {{"Numloops", "1 "},           {"Nindivid", "5 "},
                                              {"Maxitera", "100"},          {"PopConvI", "+9.0000000"},
                                              {"PopConvF", "+9.000000"},    {"IsPlotOn", "0"}};
    for (const auto& [k, v] : keys) all[k] = v;
    for (const auto& [k, v] : all)
        if (!set_config(conf, k, v)) return false;
    return true;
}

// The data lines of a test-data spectrum from `lo` to `hi` Å, into `to`.
inline void cut_spectrum(const std::string& from, const std::string& to, double lo, double hi) {
    std::istringstream in(testkit::slurp(from));
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with('#')) continue;
        const double l = std::atof(line.c_str());
        if (l >= lo && l <= hi) out << line << "\n";
    }
    testkit::spit(to, out.str());
}

}  // namespace vesk::e2e
