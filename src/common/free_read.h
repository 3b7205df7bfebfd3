#pragma once
// Free-form (list-directed) reading of value lines: the one reader that the
// configuration, list, mask and base-library files use.
//
// Rules: the values of a line are its first items, separated by blanks, tabs
// or commas, leading blanks passed over; whatever follows the needed items
// is ignored. A number may carry a sign, a decimal point and an exponent
// (e, E, d or D, or a signed exponent alone as in 1.0+5); an integer item
// must be written as an integer. A text item ends at the first blank or comma
// unless it is quoted ('...' or "...", a doubled quote standing for one).
// A slash is an ordinary character, so a path such as dir/file.txt reads
// whole, quoted or not. A line without any item is passed over and the value
// taken from the next line. An item that cannot be read as its type is a
// failure the caller sees.
//
// As in Fortran, r*c stands for r copies of the value c (3*0.0, 2*'a b'), and
// an empty place between two commas (or a comma that opens a line) is a null
// value: items() gives it as an empty text, which no number conversion
// accepts, so a caller that needs a value there sees a failure. A comma that
// ends a line does not make a null value.
//
// Numbers that overflow (1e400) are unreadable; numbers below the smallest
// real read as what the machine holds (0 or a denormal). to_real() reads
// finite numbers only; to_real_any() also reads NaN and infinities ("NaN",
// "Inf", "Infinity", any case, signed), for data columns whose non-finite
// points are screened afterwards.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::lr {

// The items of one line (quotes removed from quoted texts, repeats expanded,
// null values as empty texts).
std::vector<std::string> items(std::string_view line);

// The first items of a line as views into it, without copying, for lines of
// plain items only (no quote, comma or asterisk anywhere: then the items are
// the runs of characters between blanks, as items() gives them). Fills
// first[0 .. count-1] with up to first.size() items; false, with nothing
// found, for any other line, which the caller reads with items().
bool plain_items(std::string_view line, std::span<std::string_view> first, std::size_t& count);

// Conversions of one item; false when the item is not of that type.
bool to_int(std::string_view item, int& v);
bool to_real(std::string_view item, double& v);
bool to_real_any(std::string_view item, double& v);

// Reads the lines of a text (a file's content) one by one.
// Removes a leading UTF-8 byte-order mark, which some editors put first and
// which is no part of the text (left there, it spoils the first item).
void drop_byte_order_mark(std::string& text);

class LineSource {
public:
    explicit LineSource(std::string text);
    // Opens a file as a plain file, without a leading UTF-8 byte-order
    // mark; nullopt when it cannot be read.
    static std::optional<LineSource> open(const std::string& path);

    // The next raw line (without its line end); false at the end.
    bool next_line(std::string& line);
    // The same, as a view into the text (valid while the source lives).
    bool next_line(std::string_view& line);
    // The next line that holds at least one item; false at the end.
    bool next_items(std::vector<std::string>& out);
    // One list-directed read of n values: the items of the next line that
    // holds any, running on into the following lines until n are gathered;
    // the rest of the last line read is ignored. False when the text ends
    // first (out then holds the items found).
    bool read_items(std::size_t n, std::vector<std::string>& out);
    // Number of the line last returned (from 1).
    int line_number() const { return line_no_; }
    bool at_end() const { return pos_ >= text_.size(); }

private:
    std::string text_;
    std::size_t pos_ = 0;
    int line_no_ = 0;
};

}  // namespace vesk::lr
