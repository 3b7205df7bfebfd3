/*
 * Prints the start-up banner: a 68-column frame of notes around a greeting, the program title, the
 * version and a picture of a lute. Rows go out one by one from top to bottom through say, with
 * framed supplying the side borders for the blank rows and the picture, while the text rows are
 * centred by hand.
 */
#include <string>
#include <string_view>

#include "cli/help_texts.h"
#include "common/messages.h"
#include "common/text.h"
#include "run/main_program.h"

namespace vesk {

namespace {

// A long-necked lute with its pegs, frets and sound hole, notes drifting
// beside it; each line is 62 characters inside the frame.
constexpr std::string_view kPicture[30] = {
    "                            .---.                  \u266A",
    "            \u266A            o==|   |==o",
    "                         o==|   |==o          \u266A",
    "                         o==|   |==o",
    "      \u266A                     \\___/                       \u266A",
    "                            |||||",
    "                            |||||         \u266A",
    "                \u266A           |||||",
    "                            |||||                  \u266A",
    "                            |||||",
    "         \u266A                  |||||",
    "                            |||||       \u266A",
    "                            |||||",
    "                   \u266A        |||||                \u266A",
    "                            |||||",
    "                         .--|||||--.",
    "       \u266A              .-'   |||||   '-.          \u266A",
    "                     /      |||||      \\",
    "                    |       |||||       |     \u266A",
    "            \u266A       |      ( ||| )      |",
    "                     \\      |||||      /",
    "                    /       |||||       \\          \u266A",
    "                   |        |||||        |",
    "     \u266A             |        |||||        |",
    "                   |       [=====]       |    \u266A",
    "                    \\                   /",
    "               \u266A     '.               .'",
    "                       '-._       _.-'           \u266A",
    "                           '-----'",
    "       \u266A                                   \u266A",
};

// The width adds up as 3 + 62 + 3 = 68, matching the full rows above and below. Picture lines
// contain notes that take several bytes in UTF-8, so the right border lines up only when padding
// counts characters, not bytes.
std::string framed(std::string_view content) {
    const std::string three = note_row(3);
    return three + pad_right(content, 62) + three;
}

}  // namespace

// The hand-built rows are not padded, so their parts must add up to 62 themselves: 26 + 10 + 26
// for the greeting, 2 + 58 + 2 for the title, and 27 + 5 + 3 + 27 for a three-character version. A
// four-character version such as 1.10 pushes the right border out by one column.
void screen(std::string_view version) {
    const std::string row = note_row(68);
    const std::string three = note_row(3);
    say_blank();
    say(row);
    say(three + std::string(26, ' ') + "Welcome to" + std::string(26, ' ') + three);
    say(framed(""));
    say(three + "  " + std::string(kProgramTitle) + "  " + three);
    say(three + std::string(27, ' ') + "VESK " + trim(version) + std::string(27, ' ') + three);
    say(framed(""));
    say(row);
    say(framed(""));
    for (std::string_view line : kPicture) say(framed(line));
    say(framed(""));
    say(row);
    say_blank();
}

}  // namespace vesk
