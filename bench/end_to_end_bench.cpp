// One spectrum from reading to products, as a user runs the program: the
// built program on a synthetic galaxy with the test-data tool's library of
// 150 base spectra, the 7001-point grid of "-s 3000 9500 1", the default
// configuration with the result page off, on one core (VESK_BENCH_CORE, else
// core 0). Reported: the wall
// time of the whole run (its median over the repetitions is the figure to
// hold against the goal), the time of every step as the program prints it,
// the distance to 3 s, and apart the time the result page takes (in a run
// with the page on, from the page's first line to the first line after it,
// the output read line by line as it comes: two whole runs differ by more
// than a page when the machine has other work), and the peak resident
// memory of a page-off run (the largest of the processes this benchmark has
// waited for, read once after its first run of the program; the test-data
// tool, run before it, is much smaller).
//
// BM_CopiesOnOneList: K copies of the program share one list of 8K spectra
// (each copy bound to its own core); the throughput in spectra per second
// and its ratio to K times the throughput of one copy on the same spectra.
//
// Both need the built program (VESK_BINARY) and the test-data tool.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

#if defined(VESK_BINARY) && defined(VESK_MAKE_TESTDATA) && defined(VESK_BENCH_DATA)

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The data once: the library of 150 spectra and the test galaxies.
bool data_ready() {
    static const bool ready = [] {
        const std::string dir = VESK_BENCH_DATA;
        if (!fs::exists(dir + "/library150/base/base_list.txt") &&
            std::system(("'" + std::string(VESK_MAKE_TESTDATA) + "' --library 150 '" + dir + "/library150' > /dev/null").c_str()) != 0)
            return false;
        if (!fs::exists(dir + "/testdata/recovery/cal02_sn30.txt") &&
            std::system(("'" + std::string(VESK_MAKE_TESTDATA) + "' '" + dir + "/testdata' > /dev/null").c_str()) != 0)
            return false;
        return true;
    }();
    return ready;
}

// The redshift searched over the range of the test galaxies.
const std::string kRedshiftRange = " -z 0 30000 10";

// The core the single-copy runs are bound to: VESK_BENCH_CORE, else 0.
std::string core() {
    const char* c = std::getenv("VESK_BENCH_CORE");
    return c && *c ? c : "0";
}

std::string library() { return std::string(VESK_BENCH_DATA) + "/library150/base/base_list.txt"; }
std::string galaxy() { return std::string(VESK_BENCH_DATA) + "/testdata/recovery/cal02_sn30.txt"; }

// A fresh working directory with the default configuration, its page switch
// set and its skip check off, so that every run fits the spectrum again.
struct WorkDir {
    std::string path;
    explicit WorkDir(int isploton) {
        std::string tmpl = (fs::temp_directory_path() / "vesk-bench-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
        // A run on a spectrum too short to be fitted writes the default configurations.
        spit(path + "/short.txt", "4000 1 0.1\n4002 1 0.1\n");
        run("-i short.txt -b '" + library() + "' -v 0 > /dev/null 2>&1");
        for (const auto& e : fs::directory_iterator(path)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("VESK_", 0) == 0 || n.rfind("short.txt", 0) == 0) fs::remove(e.path());
        }
        std::string conf = slurp(path + "/VESK.config");
        set(conf, "IsPlotOn", std::to_string(isploton));
        set(conf, "IsSkipOn", "0");
        spit(path + "/VESK.config", conf);
    }
    ~WorkDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    static void set(std::string& conf, const std::string& key, const std::string& value) {
        const std::size_t at = conf.find("#    [" + key + "]");
        if (at == std::string::npos) return;
        conf.replace(conf.rfind('\n', at) + 1, value.size(), value);
    }
    // The command that runs the program in this directory, after `prefix`.
    std::string command(const std::string& args, const std::string& prefix) const {
        return "cd '" + path + "' && OPENBLAS_NUM_THREADS=1 " + prefix + "'" + VESK_BINARY + "' " + args;
    }
    // The program in this directory; its standard output.
    std::string run(const std::string& args, const std::string& prefix = "") const {
        const std::string cmd = command(args, prefix);
        std::string out;
        if (FILE* f = ::popen(cmd.c_str(), "r")) {
            char buf[65536];
            std::size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
            ::pclose(f);
        }
        return out;
    }
    // The same, line-buffered, with the time each line arrived.
    std::vector<std::pair<double, std::string>> run_lines(const std::string& args, const std::string& prefix) const {
        const std::string cmd = command(args, "stdbuf -oL " + prefix);
        std::vector<std::pair<double, std::string>> lines;
        const auto t0 = std::chrono::steady_clock::now();
        if (FILE* f = ::popen(cmd.c_str(), "r")) {
            char buf[65536];
            while (std::fgets(buf, sizeof buf, f))
                lines.emplace_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), buf);
            ::pclose(f);
        }
        return lines;
    }
};

// The step times the program prints: each "Elapsed time: T [s]" block
// belongs to the label that follows it (step a's to none, step m's to the
// statistics that follow).
std::map<std::string, double> step_times(const std::string& out) {
    std::map<std::string, double> t;
    const std::string mark = "    Elapsed time: ";
    std::size_t at = out.find(mark);
    bool first = true;
    while (at != std::string::npos) {
        const double secs = std::atof(out.c_str() + at + mark.size());
        const std::size_t close = out.find("    [SystemClock]\n", at);
        const std::size_t next = out.find('\n', close == std::string::npos ? at : close) + 1;
        const std::string line = out.substr(next, out.find('\n', next) - next);
        std::string step;
        if (line.size() > 5 && line.compare(0, 4, "    ") == 0 && line[5] == ')') step = line.substr(4, 1);
        else if (line.rfind("    g prime)", 0) == 0) step = "g";
        else step = first ? "a" : "m";
        t[step] += secs;
        first = false;
        at = out.find(mark, at + mark.size());
    }
    return t;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds from the page's first line to the first line of the FITS
// products that follow it; -1 when either is missing.
double page_seconds(const std::vector<std::pair<double, std::string>>& lines) {
    double from = -1.0;
    for (const auto& [t, line] : lines) {
        if (from < 0.0 && line.rfind("    [PlotVESKv02]", 0) == 0) from = t;
        if (from >= 0.0 && line.rfind("    [Export_FITS]", 0) == 0) return t - from;
    }
    return -1.0;
}

void BM_OneSpectrumEndToEnd(benchmark::State& state) {
    if (!data_ready()) {
        state.SkipWithError("the test-data tool failed");
        return;
    }
    WorkDir off(0), on(1);
    if (!fs::exists(off.path + "/VESK.config") || !fs::exists(on.path + "/VESK.config")) {
        state.SkipWithError("the default configuration was not written");
        return;
    }
    fs::copy_file(galaxy(), off.path + "/gal.txt");
    fs::copy_file(galaxy(), on.path + "/gal.txt");
    const std::string args = "-i gal.txt -b '" + library() + "' -s 3000 9500 1 -e CALR" + kRedshiftRange;
    std::map<std::string, double> steps;
    double total = 0.0, page = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::string out = off.run(args, "taskset -c " + core() + " ");
        const double wall = seconds_since(t0);
        state.SetIterationTime(wall);
        total += wall;
        static const double peak_mb = [] {
            rusage u{};
            return ::getrusage(RUSAGE_CHILDREN, &u) == 0 ? u.ru_maxrss / 1024.0 : -1.0;
        }();
        state.counters["peak_MB"] = peak_mb;
        for (const auto& [k, v] : step_times(out)) steps[k] += v;
        state.PauseTiming();
        const double p = page_seconds(on.run_lines(args, "taskset -c " + core() + " "));
        page = page < 0.0 || p < 0.0 ? -1.0 : page + p;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    for (const auto& [k, v] : steps) state.counters["step_" + k] = v / n;
    state.counters["to_3s"] = total / n - 3.0;
    if (page >= 0.0) state.counters["page"] = page / n;
}
BENCHMARK(BM_OneSpectrumEndToEnd)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kSecond);

// The list every run of BM_CopiesOnOneList takes a first part of: n copies
// of the galaxy, g1.txt .. gn.txt. A spectrum's seed comes from its list
// position, so the runs fit the same spectra only on the same positions.
void write_list(const WorkDir& dir, int n) {
    std::string list = std::to_string(n) + "\n";
    for (int i = 1; i <= n; ++i) {
        const std::string name = "g" + std::to_string(i) + ".txt";
        fs::copy_file(galaxy(), dir.path + "/" + name);
        list += name + "\n";
    }
    spit(dir.path + "/list.txt", list);
}

// Seconds since 1970 now, and when the products of spectrum `name` were
// complete (the latest of its files), on the same clock.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
double finished(const WorkDir& dir, const std::string& name) {
    double last = 0.0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path, ec)) {
        const std::string n = e.path().filename().string();
        struct stat st {};
        if (n.rfind(name + ".VESK", 0) == 0 && ::stat(e.path().c_str(), &st) == 0)
            last = std::max(last, static_cast<double>(st.st_mtim.tv_sec) + 1e-9 * static_cast<double>(st.st_mtim.tv_nsec));
    }
    return last;
}

// The spectra a copy fitted, in its order: the names of its FITS products.
std::vector<std::string> fitted_by(const std::string& out) {
    std::vector<std::string> names;
    const std::string mark = "... StatsFil: ./", tail = ".VESK_ST.fits";
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
        const std::size_t b = at + mark.size(), e = out.find(tail, b);
        if (e != std::string::npos && out.find('\n', b) > e) names.push_back(out.substr(b, e - b));
    }
    return names;
}

constexpr int kMaxCopies = 8;
// Spectra per copy on the shared list. Lists are long in use; with only a
// few spectra per copy the end of the list, where copies wait for the last
// one (spectra take 5.6-9.8 s by seed), would weigh on the throughput more
// than it ever does in a real run.
constexpr int kSpectraPerCopy = 8;

// The time one copy alone takes for each list position of the longest list,
// measured once in one run over the whole list.
const std::vector<double>& one_copy_times() {
    static const std::vector<double> times = [] {
        std::vector<double> t;
        WorkDir dir(0);
        write_list(dir, kSpectraPerCopy * kMaxCopies);
        double last = now_seconds();
        dir.run("-l list.txt -b '" + library() + "' -s 3000 9500 1 -e CALR" + kRedshiftRange + " > /dev/null 2>&1",
                "taskset -c " + core() + " ");
        for (int i = 1; i <= kSpectraPerCopy * kMaxCopies; ++i) {
            const auto done = finished(dir, "g" + std::to_string(i) + ".txt");
            t.push_back(done - last);
            last = done;
        }
        return t;
    }();
    return times;
}

// K copies of the program share one list of kSpectraPerCopy * K spectra, each copy on its own
// core. Held against one copy on the same list positions (its times from one
// run over the longest list, position by position):
//   vs_K_x_one   throughput of the K copies over K times one copy's, the
//                whole run's wall time (a copy still busy with the last
//                spectrum while the others have ended counts against it);
//   busy_ratio   the same for the time the copies spent on each spectrum,
//                which a long list tends to (its end weighs less and less).
void BM_CopiesOnOneList(benchmark::State& state) {
    if (!data_ready()) {
        state.SkipWithError("the test-data tool failed");
        return;
    }
    const int copies = static_cast<int>(state.range(0));
    const int spectra = kSpectraPerCopy * copies;
    const std::vector<double>& alone = one_copy_times();  // outside the timed loop
    double alone_sum = 0.0;
    for (int i = 0; i < spectra; ++i) alone_sum += alone[static_cast<std::size_t>(i)];
    double wall = 0.0, busy = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        WorkDir dir(0);
        write_list(dir, spectra);
        std::vector<std::string> outs(static_cast<std::size_t>(copies));
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const double f0 = now_seconds();
        std::vector<std::thread> running;
        for (int c = 0; c < copies; ++c)
            running.emplace_back([&dir, &outs, c] {
                outs[static_cast<std::size_t>(c)] =
                    dir.run("-l list.txt -b '" + library() + "' -s 3000 9500 1 -e CALR" + kRedshiftRange + " 2>&1",
                            "taskset -c " + std::to_string(c % std::max(1u, std::thread::hardware_concurrency())) + " ");
            });
        for (std::thread& t : running) t.join();
        wall = seconds_since(t0);
        state.SetIterationTime(wall);
        state.PauseTiming();
        busy = 0.0;
        for (const std::string& out : outs) {
            double last = f0;
            for (const std::string& name : fitted_by(out)) {
                const auto done = finished(dir, name);
                busy += done - last;
                last = done;
            }
        }
        state.ResumeTiming();
    }
    state.counters["spectra_per_s"] = spectra / wall;
    state.counters["one_copy_s_per_spectrum"] = alone_sum / spectra;
    state.counters["vs_K_x_one"] = alone_sum / (copies * wall);
    if (busy > 0.0) state.counters["busy_ratio"] = alone_sum / busy;
}
BENCHMARK(BM_CopiesOnOneList)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

#endif

}  // namespace
