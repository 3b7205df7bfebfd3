#pragma once
// Shared by the configuration, mask and spectrum readers: the walk over the
// lines of a fixed-position file, and the problem reports (the banner and
// texts on the terminal and/or as a block appended to the run log).

#include <string>
#include <vector>

#include "common/free_read.h"

namespace vesk::cfgreport {

// Walks the lines of a file whose values stand at fixed lines: a skipped line
// is passed over whole, whatever it holds; a value is the first item of the
// next line that holds one (free-form reading). Each call is false at the
// end of the file or when the item is not of the value's type, and then
// leaves the value as it was.
class LineCursor {
public:
    explicit LineCursor(lr::LineSource src);
    bool skip(int n);
    bool get(std::string& v);
    bool get(int& v);
    bool get(double& v);
    // All items of the next line that holds one.
    bool items(std::vector<std::string>& out);
    // Where the last call stopped, for a read-error report: "Line_num: " and
    // the number of the line last read with its text, or of the line after
    // the last one with "end of file".
    std::string where() const;

private:
    bool next_line(std::string& line);
    lr::LineSource src_;
    std::string last_;
    bool at_end_ = false;
};

// What to do when the run log cannot be written: report it on the terminal
// and end the run (the run configuration), or report it and go on.
enum class LogFailure { EndRun, GoOn };

// Appends the banner, the texts and the date line to the run log. When the
// log cannot be written, says so on the terminal under `tag` ("[Read_Config]")
// and, with EndRun, ends the run with an error status.
void log_only(const std::string& arqglogs, const std::vector<std::string>& texts, const std::string& tag,
              LogFailure on_failure);

// The same block on the terminal (an empty line first when asked), then in
// the run log.
void terminal_and_log(const std::string& arqglogs, const std::vector<std::string>& texts, const std::string& tag,
                      LogFailure on_failure, bool blank_first = false);

// Why a file that is there cannot be read, in words that say which case it
// is: "<tag> <key>> is a directory", "... no plain file@" or "... not
// readable @", then "<tag> <key>> " and the path, and for an unreadable file
// "<tag> Reason: " and the system's text. Only a name that is not there
// "does not exist"; that message is the caller's.
std::vector<std::string> unreadable_lines(const std::string& tag, const std::string& key, const std::string& path);

}  // namespace vesk::cfgreport
