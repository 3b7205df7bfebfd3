// Generates src/font/glyphs_data.inc, the program's own copy of the Hershey
// stroke font, from the public Hershey glyph data that Debian ships:
//   - the numbered ".jhf" glyph files of the hershey-fonts-data package
//     (one glyph a line: its Hershey number in columns 1-5, the vertex count
//     in 6-8, then pairs of characters counted from 'R', " R" lifting the pen);
//   - the extended Hershey font file of the libplplot-data package
//     (plxtnd5.fnt: a lookup table, then an index of 2-byte offsets by Hershey
//     number, then signed byte pairs; the first pair of a glyph holds the
//     baseline and top of its frame, the second its left and right edges,
//     (64,0) lifts the pen and (64,64) ends the glyph).
// Both sources give the same glyph the same strokes; the tool checks that
// wherever they overlap.
//
// The character set and the frames (bottom, baseline, top) of the font are
// fixed here: the tool writes exactly these 1642 characters, in ascending
// order. A character that no source holds is written as a drawn box of the
// frame's height, so that the file stays complete and well formed; the tool
// lists those numbers on standard error.
//
// Usage: font_glyphs_gen OUTPUT.inc PLXTND5.FNT JHF-FILE...
// Run by hand (target vesk_regenerate, see tools/README.md); the output is
// checked in.

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Frame {
    int g1, g2, g3;
};

// The character numbers of the font, by frame.
struct Group {
    Frame frame;
    const char* ranges;
};
const Group kGroups[] = {
    {{-4, -4, 5}, "1-50,197-236"},
    {{-10, -6, 7}, "1001-1076,1101-1182,1184-1187,1191-1254,1256-1279,1281-1295,1401-1412"},
    {{-16, -9, 12},
     "238-240,242,248,250,252,254,256,258-259,261-276,278-282,284,501-576,583,590,601-677,"
     "683-687,697-735,737-746,750-768,796-834,840-847,850-857,860-874,899-910,2001-2078,"
     "2101-2182,2184-2187,2190-2279,2281-2299,2301-2312,2317-2332,2367-2382,2401-2412,"
     "2501-2526,2551-2576,2601-2626,2651-2676,2697-2729,2747-2779,2801-2832,2901-2932,"
     "3001-3026,3051-3076,3101-3126,3151-3176,3197-3229,3247-3279,3301-3326,3330-3332,"
     "3401-3432,3501-3526,3601-3626,3697-3729,3801-3826,3901-3926,4000"},
};

// The blank characters come in trios: no width, a narrow and a wide space.
const int kBlankTrios[] = {197, 697, 1197, 2197, 2697, 2747, 3197, 3247, 3697};

constexpr int kPenUp = -64;

struct Glyph {
    int left = 0, right = 0;
    std::vector<std::pair<int, int>> pairs;  // strokes; (-64, 0) lifts the pen; no end pair
    std::string source;
};

std::vector<std::pair<int, int>> parse_ranges(const std::string& s) {
    std::vector<std::pair<int, int>> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) {
        auto dash = item.find('-');
        int lo = std::stoi(item.substr(0, dash));
        int hi = dash == std::string::npos ? lo : std::stoi(item.substr(dash + 1));
        out.emplace_back(lo, hi);
    }
    return out;
}

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "font_glyphs_gen: " << why << "\n";
    std::exit(1);
}

std::map<int, Glyph> read_plplot(const std::string& path, std::map<int, std::pair<int, int>>& heads) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t o = 0;
    auto u16 = [&](std::size_t at) {
        if (at + 2 > d.size()) fail(path + ": truncated");
        return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) |
                                          (static_cast<unsigned char>(d[at + 1]) << 8));
    };
    std::uint16_t head = u16(o);
    o += 2 + 2u * ((head >> 8) * (head & 0xff));  // skip the lookup table
    std::uint16_t nindex = u16(o);
    o += 2;
    std::vector<int> index(nindex);
    for (int i = 0; i < nindex; ++i) index[i] = static_cast<std::int16_t>(u16(o + 2 * i));
    o += 2u * nindex;
    std::uint16_t nbuf = u16(o);
    o += 2;
    if (o + 2u * nbuf > d.size()) fail(path + ": truncated buffer");
    auto at = [&](int ib) {
        return std::make_pair(static_cast<int>(static_cast<signed char>(d[o + 2 * ib])),
                              static_cast<int>(static_cast<signed char>(d[o + 2 * ib + 1])));
    };
    std::map<int, Glyph> out;
    for (int n = 1; n <= nindex; ++n) {
        int ib = index[n - 1] - 1;
        if (ib < 0) continue;
        Glyph g;
        g.source = "plxtnd5";
        auto [base, top] = at(ib);
        auto [l, r] = at(ib + 1);
        heads[n] = {base, top};
        g.left = l;
        g.right = r;
        for (int k = ib + 2;; ++k) {
            if (k >= nbuf) fail(path + ": glyph without end");
            auto [x, y] = at(k);
            if (x == 64 && y == 64) break;
            if (x == 64 && y == 0) g.pairs.emplace_back(kPenUp, 0);
            else g.pairs.emplace_back(x, y);
        }
        out[n] = g;
    }
    return out;
}

void read_jhf(const std::string& path, std::map<int, Glyph>& out) {
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    std::string line, name = path.substr(path.find_last_of('/') + 1);
    while (std::getline(in, line)) {
        if (line.size() < 10) continue;
        int n = std::stoi(line.substr(0, 5));
        if (n == 12345) continue;  // glyphs without their Hershey number
        int nv = std::stoi(line.substr(5, 3));
        std::string body = line.substr(8);
        if (body.size() < 2u * nv) fail(name + ": short glyph " + std::to_string(n));
        Glyph g;
        g.source = name;
        g.left = body[0] - 'R';
        g.right = body[1] - 'R';
        for (int v = 1; v < nv; ++v) {
            char cx = body[2 * v], cy = body[2 * v + 1];
            if (cx == ' ' && cy == 'R') g.pairs.emplace_back(kPenUp, 0);
            else g.pairs.emplace_back(cx - 'R', -(cy - 'R'));
        }
        // A blank character draws nothing: one pen-up pair, then the end.
        if (g.pairs.empty()) g.pairs.emplace_back(kPenUp, 0);
        auto it = out.find(n);
        if (it != out.end()) {
            if (it->second.pairs != g.pairs || it->second.left != g.left || it->second.right != g.right)
                std::cerr << "font_glyphs_gen: glyph " << n << " differs between " << it->second.source
                          << " and " << name << "; keeping the first\n";
            continue;
        }
        out[n] = g;
    }
}

// A drawn box for a character that no source holds.
Glyph placeholder(const Frame& f) {
    Glyph g;
    g.source = "placeholder";
    int w = (f.g3 - f.g2) / 2;
    g.left = -w;
    g.right = w;
    int x = w - 2;
    g.pairs = {{-x, f.g2}, {x, f.g2}, {x, f.g3}, {-x, f.g3}, {-x, f.g2}};
    return g;
}

std::string ranges_text(const std::vector<int>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size();) {
        std::size_t j = i;
        while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
        if (!s.empty()) s += ", ";
        s += std::to_string(v[i]);
        if (j > i) s += "-" + std::to_string(v[j]);
        i = j + 1;
    }
    return s;
}

// One coordinate as one printable character (offset 78: -41..48 -> '%'..'~').
constexpr int kOffset = 78;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) fail("usage: font_glyphs_gen OUTPUT.inc PLXTND5.FNT JHF-FILE...");
    std::map<int, std::pair<int, int>> plheads;
    std::map<int, Glyph> pl = read_plplot(argv[2], plheads);
    std::map<int, Glyph> jhf;
    for (int i = 3; i < argc; ++i) read_jhf(argv[i], jhf);

    std::map<int, Frame> inventory;
    for (const auto& grp : kGroups)
        for (auto [lo, hi] : parse_ranges(grp.ranges))
            for (int n = lo; n <= hi; ++n) inventory[n] = grp.frame;
    if (inventory.size() != 1642) fail("inventory is not 1642 characters");

    std::map<int, int> blank_half;  // blank character -> half width
    for (int first : kBlankTrios) {
        int unit = inventory.at(first).g3 - inventory.at(first).g2 <= 9 ? 2
                   : inventory.at(first).g3 - inventory.at(first).g2 <= 13 ? 3 : 4;
        blank_half[first] = 0;
        blank_half[first + 1] = unit;
        blank_half[first + 2] = 2 * unit;
    }

    std::vector<int> missing, from_pl, from_jhf;
    std::ostringstream body;
    long pairs_total = 0;
    for (const auto& [n, frame] : inventory) {
        Glyph g;
        auto ip = pl.find(n);
        auto ij = jhf.find(n);
        if (ip != pl.end()) {
            g = ip->second;
            if (plheads[n] != std::make_pair(frame.g2, frame.g3))
                std::cerr << "font_glyphs_gen: glyph " << n << " has frame " << plheads[n].first << ","
                          << plheads[n].second << " in plxtnd5\n";
            if (ij != jhf.end() && (ij->second.pairs != g.pairs || ij->second.left != g.left ||
                                    ij->second.right != g.right))
                std::cerr << "font_glyphs_gen: glyph " << n << " differs between plxtnd5 and "
                          << ij->second.source << "; keeping plxtnd5\n";
            from_pl.push_back(n);
        } else if (ij != jhf.end()) {
            g = ij->second;
            from_jhf.push_back(n);
        } else if (blank_half.count(n)) {
            g.left = -blank_half[n];
            g.right = blank_half[n];
            from_jhf.push_back(n);  // fully known: nothing to draw
        } else {
            g = placeholder(frame);
            missing.push_back(n);
        }
        // A blank character draws nothing: one pen-up pair, then the end.
        if (g.pairs.empty()) g.pairs.emplace_back(kPenUp, 0);
        // A right edge left of the origin is a slip of the source (the
        // triplex J, 3010, has both edges at -8): make the frame symmetric.
        if (g.left > 0 || g.right < 0) {
            std::cerr << "font_glyphs_gen: glyph " << n << " has edges " << g.left << "," << g.right << " in "
                      << g.source << "; taking " << -std::max(std::abs(g.left), std::abs(g.right)) << ","
                      << std::max(std::abs(g.left), std::abs(g.right)) << "\n";
            const int half = std::max(std::abs(g.left), std::abs(g.right));
            g.left = -half;
            g.right = half;
        }
        if (blank_half.count(n) && (g.left != -blank_half[n] || g.right != blank_half[n] ||
                                    g.pairs.size() != 1 || g.pairs[0].first != kPenUp))
            std::cerr << "font_glyphs_gen: blank glyph " << n << " is not the expected space\n";
        std::string code;
        for (auto [x, y] : g.pairs) {
            if (x == kPenUp) {
                if (y != 0) fail("bad pen-up pair in " + std::to_string(n));
                code += ' ';
                continue;
            }
            if (x < -41 || x > 48 || y < -41 || y > 48)
                fail("coordinate out of range in glyph " + std::to_string(n));
            for (int v : {x, y}) {
                char c = static_cast<char>(v + kOffset);
                if (c == '\\') code += "\\\\";
                else if (c == '?') code += "\\?";  // no trigraphs
                else code += c;
            }
        }
        pairs_total += static_cast<long>(g.pairs.size()) + 1;
        body << "    {" << n << ", " << frame.g1 << ", " << frame.g2 << ", " << frame.g3 << ", " << g.left
             << ", " << g.right << ", \"" << code << "\"},\n";
    }

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    if (!out) fail(std::string("cannot write ") + argv[1]);
    out << "// Generated by tools/font_glyphs_gen from the Hershey glyph data; do not edit.\n"
           "// One entry per character: number, frame bottom, baseline, top, left and right\n"
           "// edge, then the strokes: two characters per point (value + 78 each), a blank\n"
           "// lifts the pen, the end of the character is implied.\n"
           "// Characters that no source held, drawn as a box of the frame:\n// "
        << (missing.empty() ? std::string("none") : ranges_text(missing)) << "\n"
        << body.str();
    if (!out) fail(std::string("cannot write ") + argv[1]);
    std::cerr << "font_glyphs_gen: " << inventory.size() << " characters, " << pairs_total << " pairs; "
              << from_pl.size() << " from plxtnd5, " << from_jhf.size() << " from .jhf or blank, "
              << missing.size() << " placeholders: " << ranges_text(missing) << "\n";
    return 0;
}
