#include "input/mask_file.h"

#include <algorithm>
#include <vector>

#include "common/fortran_format.h"
#include "common/free_read.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/text.h"
#include "input/config_common.h"

namespace vesk {

void Read_MASpec(Vec1<double>& llowmask, Vec1<double>& luppmask, Vec1<double>& mask_wei, int& num_mask,
                 const std::string& mask_dir, std::string& arq_mask, const std::string& arqglogs, int& iskeepon,
                 int verbose) {
    llowmask.fill(-999.0);
    luppmask.fill(-999.0);
    mask_wei.fill(-999.0);
    // The arrays were just emptied: a count left from an earlier read would
    // no longer describe them.
    num_mask = 0;
    const int room = std::min({llowmask.size(), luppmask.size(), mask_wei.size()});

    // The directory carries its own trailing slash; no separator is added.
    const std::string path = first_word(mask_dir) + rtrim(arq_mask);
    if (verbose == 1) {
        say_blank();
        echo_tag("[Read_MASpec]");
        echo_kv("arq_masks", path);
    }

    auto fail = [&](const std::string& text, const std::string& where = std::string()) {
        std::vector<std::string> lines = {text};
        if (!where.empty()) lines.push_back(where);
        cfgreport::terminal_and_log(arqglogs, lines, "[Read_MASpec]", cfgreport::LogFailure::GoOn);
        arq_mask = "NONE";
        iskeepon = 0;
    };

    if (!platform::exists(path)) return fail("[Read_MASpec] arq_mask> does not exist");
    auto src = lr::LineSource::open(path);
    if (!src) return fail(msg38("[Read_MASpec] mask-file not readable "));
    cfgreport::LineCursor c(std::move(*src));
    const std::string kError = "[Read_MASpec] Mask File contains ERROR";
    // The failing line, its number and its text, so that the user finds it.
    auto read_error = [&] { fail(kError, "[Read_MASpec] " + c.where()); };

    std::vector<std::string> it;
    int count = 0;
    if (!c.get(count)) return read_error();
    // The caller's arrays set the limit; a longer list is refused whole
    // rather than cut short without notice.
    if (count > room)
        return fail(msg38("[Read_MASpec] too many mask intervals"),
                    "[Read_MASpec] Num_mask: " + std::to_string(count) + " (at most " + std::to_string(room) + ")");
    num_mask = count;
    for (int i = 1; i <= count; ++i) {
        if (!c.items(it)) return read_error();
        double v = 0.0;
        // Values are stored as they are read, so a line that breaks off
        // leaves -999 from the failing value on. A line of fewer than three
        // values is a faulty line, not continued on the next one.
        if (!lr::to_real(it[0], v)) return read_error();
        llowmask(i) = v;
        if (it.size() < 2 || !lr::to_real(it[1], v)) return read_error();
        luppmask(i) = v;
        if (it.size() < 3 || !lr::to_real(it[2], v)) return read_error();
        mask_wei(i) = v;
    }

    if (verbose == 1) {
        static const std::string deco = "♮♩♪♫ VESK ♯♬ ♭♮♩♪♫ VESK ♯♬ ♭♮♩♪♫ VESK ♯♬ ♭♮♩♪♫ VESK ♯♬";
        echo_kv("Num_mask", ff::tI(count));
        say4(deco);
        say4("        λ low          λ upp          mask_wei");
        for (int i = 1; i <= count; ++i)
            say4(ff::F(llowmask(i), 15, 4) + ff::F(luppmask(i), 15, 4) + ff::F(mask_wei(i), 15, 4));
        say4(deco);
        echo_tag("[Read_MASpec]");
    }
}

}  // namespace vesk
