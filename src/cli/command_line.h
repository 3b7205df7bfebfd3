#pragma once
// The command-line reader `shellscript` and the pieces of its option table:
// the value readers and the path forms of the file and directory options.

#include <string>
#include <vector>

namespace vesk {

// Reads the process arguments (without the program name) into the run
// state with their defaults and checks, names the run log and, in list
// mode, opens and counts the list file. Returns only when the command line
// starts a run; every other path (no argument, one argument, a rejected
// option) prints its texts and ends the run.
void shellscript(const std::vector<std::string>& args);

// ---- Value readers ---------------------------------------------------------
// An empty value reads nothing and leaves the target unchanged; a value that
// is not a number of the kind asked for fails.
enum class ReadStatus { Read, Empty, Failed };
// List-directed: the first item of the text counts.
ReadStatus read_listed_real(const std::string& text, double& v);
ReadStatus read_listed_int(const std::string& text, int& v);
// An integer in the first 15 columns, blanks ignored; an all-blank field
// reads as 0.
bool read_i15(const std::string& text, int& v);

// ---- Path forms -------------------------------------------------------------
// The directory with "/" appended when its last character is not "/".
std::string with_slash(const std::string& dir);
// A path split at its last "/": the directory is everything up to and
// including it; a path without "/", or whose only "/" is its first
// character, is a file in "./".
struct PathSplit {
    std::string file, dir;
};
PathSplit split_path(const std::string& path);
// An option word as the paired form judges it: its next-to-last character is "-".
bool is_option_word(const std::string& value);

struct FormResult {
    bool ok = false;
    std::string file, dir;      // file (or name) and directory, the directory ending in "/"
    bool file_given = false;    // -oooo: rejected because the single value names a file
};
// Input form: file and directory in either order, or one path; the file must exist.
FormResult input_form(const std::string& v1, const std::string& v2);
// Output form: the same, but a fresh name is accepted when its directory exists.
FormResult output_form(const std::string& v1, const std::string& v2);
// Paired form of -t: a name and a directory in either order, or a name alone.
FormResult paired_form(const std::string& v1, const std::string& v2);
// Output variant of the paired form (-oooo): a single existing directory
// stands alone, a single existing file is refused.
FormResult paired_output_form(const std::string& v1, const std::string& v2);

}  // namespace vesk
