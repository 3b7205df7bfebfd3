// The cluster recipe of docs/cluster.md, run as the document writes it: its
// GNU parallel commands are read from the document, so that the two cannot
// drift apart. Four copies share a list; one is killed with SIGKILL halfway;
// the documented resume then leaves every spectrum fitted, with one row in
// each table.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_dir.h"
#include "short_fit.h"
#include "testkit.h"

namespace {

using vesk::e2e::count;
using vesk::testkit::run;
using vesk::testkit::RunResult;
using vesk::testkit::slurp;
using vesk::testkit::spit;
namespace fs = std::filesystem;

// The fenced shell block of the document whose first line is `first`.
std::string block(const std::string& doc, const std::string& first) {
    const std::size_t at = doc.find("```sh\n" + first + "\n");
    if (at == std::string::npos) return "";
    const std::size_t start = at + 6, end = doc.find("\n```", start);
    return doc.substr(start, end - start + 1);
}

// The process ids of the running programs (their command is VESK) that
// descend from `root`.
std::vector<pid_t> copies_under(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parent;  // pid, ppid
    std::vector<std::pair<pid_t, std::string>> names;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string n = e.path().filename().string();
        if (n.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream st(e.path() / "stat");
        std::string line;
        if (!std::getline(st, line)) continue;
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent.emplace_back(std::stoi(n), ppid);
        names.emplace_back(std::stoi(n), line.substr(open + 1, close - open - 1));
    }
    std::vector<pid_t> below = {root}, found;
    for (std::size_t k = 0; k < below.size(); ++k)
        for (const auto& [pid, ppid] : parent)
            if (ppid == below[k]) below.push_back(pid);
    for (const auto& [pid, name] : names)
        if (name == "VESK" && std::find(below.begin() + 1, below.end(), pid) != below.end()) found.push_back(pid);
    return found;
}

bool finished(const std::string& report) {
    return slurp(report).find("## ~~~ OUTPUT from VESK") != std::string::npos;
}

// Rows of a run-wide table: its lines that are not header lines.
std::vector<std::string> rows(const std::string& table) {
    std::vector<std::string> v;
    std::istringstream in(slurp(table));
    std::string line;
    while (std::getline(in, line))
        if (!line.starts_with('#') && !line.empty()) v.push_back(line);
    return v;
}

TEST(Cluster, TheRecipeRecoversFromAKilledCopy) {
    const std::string doc = slurp(std::string(VESK_SOURCE_DIR) + "/docs/cluster.md");
    const std::string start = block(doc, "# GNU parallel: start the copies");
    const std::string resume = block(doc, "# GNU parallel: resume after a lost copy, when no copy of the job runs");
    ASSERT_FALSE(start.empty());
    ASSERT_FALSE(resume.empty());
    ASSERT_EQ(run("command -v parallel").status, 0) << "GNU parallel is not installed (scripts/setup.sh installs it)";

    vesk::testkit::TempDir dir;
    const std::string data = dir.file("data"), work = dir.file("run"), spectra = dir.file("spectra");
    ASSERT_TRUE(vesk::e2e::write_test_data(data));
    ASSERT_TRUE(vesk::e2e::short_fit_config(work, [&](const std::string& args) {
        run("cd '" + work + "' && " + vesk::e2e::vesk(args + " -b '" + data + "/base/small_list.txt' -v 0"));
    }));
    const int kSpectra = 24;
    fs::create_directories(spectra);
    vesk::e2e::cut_spectrum(data + "/recovery/cal03_sn30.txt", spectra + "/g1.txt", 3750.0, 5600.0);
    std::string list = std::to_string(kSpectra) + "\n";
    std::vector<std::string> names;
    for (int k = 1; k <= kSpectra; ++k) {
        names.push_back("g" + std::to_string(k) + ".txt");
        if (k > 1) fs::copy_file(spectra + "/g1.txt", spectra + "/" + names.back());
        list += names.back() + "\n";
    }
    spit(spectra + "/list.txt", list);
    const std::string settings = "RUN='" + work + "'\nVESK=" + VESK_BINARY + "\nLIST='" + spectra +
                                 "/list.txt'\nBASE='" + data + "/base/small_list.txt'\n" +
                                 "OPTS='-s 4200 5000 4 -z 20000 22000 10 -v 0'\nK=4\n";
    spit(dir.file("start.sh"), settings + start);
    spit(dir.file("resume.sh"), settings + resume);

    // The copies, started as the document says; one is killed with SIGKILL
    // once about half the spectra are done.
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        const std::string out = dir.file("start.out");
        ::execl("/bin/bash", "bash", "-c", ("exec bash '" + dir.file("start.sh") + "' > '" + out + "' 2>&1").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto done = [&] {
        int n = 0;
        for (const std::string& s : names) n += finished(spectra + "/" + s + ".VESK.ascii");
        return n;
    };
    pid_t victim = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (victim == 0 && std::chrono::steady_clock::now() < deadline) {
        if (done() >= kSpectra / 2) {
            const std::vector<pid_t> copies = copies_under(job);
            if (!copies.empty()) victim = copies.front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(victim, 0) << "no copy found running halfway: " << slurp(dir.file("start.out"));
    ASSERT_EQ(::kill(victim, SIGKILL), 0);
    int st = 0;
    ::waitpid(job, &st, 0);
    // parallel reports the killed copy in its exit status; the other three
    // went on to the end of the list.
    const std::string joblog = slurp(work + "/vesk-jobs.log");
    EXPECT_EQ(count(joblog, "\n"), 5) << joblog;

    // The killed copy's spectrum is left claimed: no run would fit it.
    EXPECT_LT(done(), kSpectra);

    // The documented resume, with no copy running.
    const RunResult again = run("bash '" + dir.file("resume.sh") + "'");
    EXPECT_EQ(again.status, 0) << again.out << slurp(work + "/vesk-jobs.log");

    // Every spectrum fitted, one row each in both tables, nothing left over.
    for (const std::string& s : names) EXPECT_TRUE(finished(spectra + "/" + s + ".VESK.ascii")) << s;
    for (const char* table : {"/SampleStatistics_list.txt.table", "/SampleEmissionEL_list.txt.table"}) {
        const std::vector<std::string> r = rows(spectra + table);
        EXPECT_EQ(r.size(), names.size()) << table;
        for (const std::string& s : names)
            EXPECT_EQ(std::count_if(r.begin(), r.end(),
                                    [&](const std::string& row) { return row.find(" " + s + ".VESK ") != std::string::npos; }),
                      1)
                << table << " " << s;
    }
    for (const std::string& d : {work, spectra})
        for (const auto& e : fs::directory_iterator(d)) {
            const std::string n = e.path().filename().string();
            EXPECT_FALSE(e.path().extension() == ".lock" || n.find(".tmp.") != std::string::npos) << n;
        }
}

}  // namespace
