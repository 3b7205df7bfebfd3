#pragma once
// Helpers shared by the tests: a temporary working directory that is
// removed afterwards, file reading, running the built program.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vesk::testkit {

// A fresh directory under the system's temporary directory; the process
// works in it while the object lives and returns to where it was.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
        char* p = ::mkdtemp(tmpl.data());
        path_ = p ? std::string(p) : std::string();
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::filesystem::path old_;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spit(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs a shell command line in the current directory, capturing standard
// output (standard error goes to standard output too).
inline RunResult run(const std::string& cmdline, const std::string& input = "") {
    std::string cmd = cmdline + " 2>&1";
    if (!input.empty()) {
        spit(".stdin.txt", input);
        cmd = cmdline + " < .stdin.txt 2>&1";
    } else {
        cmd = cmdline + " < /dev/null 2>&1";
    }
    RunResult r;
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
    int st = ::pclose(f);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    return r;
}

// The built program, quoted for the shell.
inline std::string vesk() { return std::string("'") + VESK_BINARY + "'"; }

// What the process writes to its standard error while the object lives
// (libraries write their warnings there).
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(2);
        if (file_ && saved_ >= 0) ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() { restore(); if (file_) std::fclose(file_); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Ends the capture and returns what was written.
    std::string text() {
        restore();
        std::string out;
        if (!file_) return out;
        std::rewind(file_);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    FILE* file_ = nullptr;
    int saved_ = -1;
};

// Ghostscript, which the tests use to render pages; empty when absent.
inline std::string ghostscript() {
    RunResult r = run("command -v gs");
    if (r.status != 0) return {};
    std::string p = r.out;
    while (!p.empty() && (p.back() == '\n' || p.back() == ' ')) p.pop_back();
    return p;
}

// Renders a PostScript page to PNG with ghostscript (low resolution):
// status 0 and no output when the page is sound.
inline RunResult render_png(const std::string& gs, const std::string& page, const std::string& png) {
    return run("'" + gs + "' -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r30 -sOutputFile='" + png + "' '" +
               page + "'");
}

}  // namespace vesk::testkit
