#include "font/font.h"

#include <cstring>
#include <string_view>

#include "common/array1.h"
#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/text.h"

namespace vesk {

namespace {

// One character of the font: its number, its frame (bottom, baseline, top,
// left and right edge) and its strokes, two characters per point (each the
// value plus 78), a blank for a pen-up pair; the end pair is implied.
struct FontGlyph {
    int number;
    int g1, g2, g3, g4, g5;
    const char* strokes;
};

constexpr FontGlyph kGlyphs[] = {
#include "font/glyphs_data.inc"
};

constexpr int kStrokeOffset = 78;
constexpr int kPenUp = -64;

std::string group(int a, int b) { return "  " + ff::I(a, 4) + ff::I(b, 4); }

std::vector<std::string> build_records() {
    std::vector<std::string> out;
    for (const FontGlyph& g : kGlyphs) {
        std::vector<int> xy;
        for (const char* p = g.strokes; *p;) {
            if (*p == ' ') {
                xy.push_back(kPenUp);
                xy.push_back(0);
                ++p;
            } else {
                xy.push_back(p[0] - kStrokeOffset);
                xy.push_back(p[1] - kStrokeOffset);
                p += 2;
            }
        }
        xy.push_back(kPenUp);
        xy.push_back(kPenUp);
        const int count = 5 + static_cast<int>(xy.size());
        out.push_back(group(g.number, count) + group(g.g1, g.g2) + group(g.g3, g.g4) + "  " + ff::I(g.g5, 4));
        for (std::size_t i = 0; i < xy.size(); i += 14) {
            std::string rec;
            for (std::size_t k = i; k < xy.size() && k < i + 14; k += 2) rec += group(xy[k], xy[k + 1]);
            out.push_back(rec);
        }
    }
    return out;
}

// One record of the description read with "(7(2X,2I4))": field i (from 0)
// stands in columns 10*(i/2)+3+4*(i%2) to +3; the two columns before each
// pair are skipped. A short record reads as padded with blanks, blanks
// inside a field are ignored and an all-blank field is 0.
class FieldRecord {
public:
    FieldRecord(std::string_view text, const std::string& file, std::size_t line)
        : text_(text), file_(file), line_(line) {}

    int field(int i) const {
        const std::size_t start = 10 * static_cast<std::size_t>(i / 2) + 2 + 4 * static_cast<std::size_t>(i % 2);
        std::string raw;
        for (std::size_t c = start; c < start + 4; ++c) raw += c < text_.size() ? text_[c] : ' ';
        std::string digits;
        for (char c : raw)
            if (c != ' ') digits += c;
        if (digits.empty()) return 0;
        std::size_t k = 0;
        bool neg = false;
        if (digits[0] == '+' || digits[0] == '-') {
            neg = digits[0] == '-';
            k = 1;
        }
        if (k == digits.size()) bad(start, raw);
        int v = 0;
        for (; k < digits.size(); ++k) {
            if (digits[k] < '0' || digits[k] > '9') bad(start, raw);
            v = 10 * v + (digits[k] - '0');
        }
        return neg ? -v : v;
    }

private:
    [[noreturn]] void bad(std::size_t start, const std::string& raw) const {
        io_error(file_ + ", line " + std::to_string(line_) + ", columns " + std::to_string(start + 1) + "-" +
                std::to_string(start + 4) + ": \"" + raw + "\" is not an integer");
    }
    std::string_view text_;
    const std::string& file_;
    std::size_t line_;
};

// The lines of a text file; a last line without its line end still counts.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

void put_i32(std::string& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) out += static_cast<char>((u >> (8 * b)) & 0xff);
}

void put_i16(std::string& out, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    out += static_cast<char>(u & 0xff);
    out += static_cast<char>((u >> 8) & 0xff);
}

}  // namespace

const std::vector<std::string>& font_records() {
    static const std::vector<std::string> records = build_records();
    return records;
}

std::string font_description() {
    std::string content;
    for (const std::string& r : font_records()) {
        content += r;
        content += '\n';
    }
    return content;
}

int Create_FONT(const std::string& filename) {
    const std::string name = rtrim(filename);
    const std::string content = font_description();
    // Rewritten only when it is not the program's own: a run on a full disk
    // or under a size limit goes on when the file is already in place.
    std::string present;
    if (platform::read_file(name, present) && present == content) return 0;
    return platform::write_atomic_status(name, content);
}

std::string pack_font(std::string_view text, const std::string& name, int verbose) {
    if (verbose == 1) say4("[PGPLOT_PACK]");
    // The index and the cells start empty at every call, so the file written
    // depends on the description alone.
    Vec1<std::int32_t> index(kFontIndex, 0);   // first cell of each character number
    Vec1<std::int16_t> cells(kFontCells, 0);
    int used = 0;
    int defined = 0;
    const std::vector<std::string_view> lines = split_lines(text);

    auto to_cell = [&](long v, std::size_t line) -> std::int16_t {
        if (v < -32768 || v > 32767)
            io_error(name + ", line " + std::to_string(line) + ": the packed value " + std::to_string(v) +
                    " does not fit a 16-bit cell");
        return static_cast<std::int16_t>(v);
    };

    std::vector<int> xy(kFontMaxValues + 2, 0);
    std::size_t r = 0;
    while (r < lines.size()) {
        const std::size_t first = r + 1;
        FieldRecord head(lines[r++], name, first);
        const int number = head.field(0);
        const int count = head.field(1);
        for (int k = 1; k <= 5; ++k) xy[k] = head.field(k + 1);
        if (count > kFontMaxValues)
            io_error(name + ", line " + std::to_string(first) + ": character " + std::to_string(number) + " has " +
                    std::to_string(count) + " values, more than " + std::to_string(kFontMaxValues));
        if (count >= 6 && count % 2 == 0)
            io_error(name + ", line " + std::to_string(first) + ": character " + std::to_string(number) +
                    " has an even count of values (" + std::to_string(count) + "), so its last pair is incomplete");
        // Values 6 to count, fourteen to a record; at least one record.
        int k = 6;
        do {
            if (r >= lines.size())
                io_error(name + ": the file ends inside character " + std::to_string(number) + " (line " +
                        std::to_string(first) + ")");
            FieldRecord rec(lines[r], name, r + 1);
            ++r;
            for (int i = 0; i < 14 && k <= count; ++i) xy[k++] = rec.field(i);
        } while (k <= count);

        if ((number >= 1000 && number <= 1999) || number < 1 || number > 2999) continue;
        ++defined;
        if (++used > kFontCells) {
            say4("++ERROR++ Buffer is too small: " + ff::I(kFontCells, 7));
            return {};
        }
        index(number) = used;
        cells(used) = to_cell(xy[1], first);
        for (int j = 2; j <= count; j += 2) {
            if (++used > kFontCells) {
                say4("++ERROR++ Buffer is too small: " + ff::I(kFontCells, 7));
                return {};
            }
            cells(used) = to_cell(128L * (xy[j] + 64) + xy[j + 1] + 64, first);
        }
    }

    constexpr std::int32_t kRecordLength = 4 * 3 + 4 * kFontIndex + 2 * kFontCells;
    std::string bytes;
    bytes.reserve(kRecordLength + 8);
    put_i32(bytes, kRecordLength);
    put_i32(bytes, 1);
    put_i32(bytes, kFontIndex);
    put_i32(bytes, used);
    for (std::int32_t e : index) put_i32(bytes, e);
    for (std::int16_t c : cells) put_i16(bytes, c);
    put_i32(bytes, kRecordLength);
    if (verbose == 1) {
        say4("... Characters defined: " + ff::I(defined, 5));
        say4("... Array cells used:   " + ff::I(used, 5));
        say4("[PGPLOT_PACK]");
    }
    return bytes;
}

void PGPLOT_PACK(const std::string& filename, const std::string& out_name, int verbose) {
    const std::string name = rtrim(filename);
    const std::string out = rtrim(out_name);
    // A missing description is created empty and packs to an empty font.
    if (!platform::exists(name) && !platform::create_exclusive(name) && !platform::exists(name))
        io_error("cannot create the font description \"" + name + "\"");
    std::string text;
    if (!platform::read_file(name, text)) io_error("cannot read the font description \"" + name + "\"");
    const std::string bytes = pack_font(text, name, verbose);
    if (bytes.empty()) return;  // the cell store ran full: said, and no file
    if (platform::exists(out)) io_error("cannot create the binary font file \"" + out + "\": it exists already");
    if (const int err = platform::write_atomic_status(out, bytes); err != 0)
        io_error("cannot write the binary font file \"" + out + "\" (" + platform::error_text(err) + ")");
}

}  // namespace vesk
