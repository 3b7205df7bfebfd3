#pragma once
// Reads the committed reference numbers of the line tests: '#' lines are
// comments, '@ name ...' starts a block, every other line is a row of
// numbers separated by blanks.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vesk::testlines {

using Rows = std::vector<std::vector<double>>;

inline std::map<std::string, Rows> read_blocks(const std::string& name) {
    std::map<std::string, Rows> blocks;
    std::ifstream in(std::string(VESK_FIXTURES) + "/lines/" + name);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '@') {
            std::istringstream ss(line.substr(1));
            ss >> current;
            continue;
        }
        std::istringstream ss(line);
        std::vector<double> row;
        double v;
        while (ss >> v) row.push_back(v);
        blocks[current].push_back(row);
    }
    return blocks;
}

}  // namespace vesk::testlines
