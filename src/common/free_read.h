#pragma once
// Free-form (list-directed) reading of value lines: the one reader that the
// configuration, list, mask and base-library files use.
//
// Rules: the values of a line are its first items, separated by blanks, tabs
// or commas, leading blanks passed over; whatever follows the needed items
// is ignored. A number may carry a sign, a decimal point and an exponent
// (e, E, d or D); an integer item must be written as an integer. A text item
// ends at the first blank or comma unless it is quoted ('...' or "...").
// A slash is an ordinary character, so a path such as dir/file.txt reads
// whole, quoted or not. A line without any item is passed over and the value
// taken from the next line. An item that cannot be read as its type is a
// failure the caller sees.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::lr {

// The items of one line (quotes removed from quoted texts).
std::vector<std::string> items(std::string_view line);

// Conversions of one item; false when the item is not of that type.
bool to_int(std::string_view item, int& v);
bool to_real(std::string_view item, double& v);

// Reads the lines of a text (a file's content) one by one.
class LineSource {
public:
    explicit LineSource(std::string text);
    // Opens a file as a plain file; nullopt when it cannot be read.
    static std::optional<LineSource> open(const std::string& path);

    // The next raw line (without its line end); false at the end.
    bool next_line(std::string& line);
    // The next line that holds at least one item; false at the end.
    bool next_items(std::vector<std::string>& out);
    // Number of the line last returned (from 1).
    int line_number() const { return line_no_; }
    bool at_end() const { return pos_ >= text_.size(); }

private:
    std::string text_;
    std::size_t pos_ = 0;
    int line_no_ = 0;
};

}  // namespace vesk::lr
