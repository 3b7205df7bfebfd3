#pragma once
// Reads a committed reference table: '#' lines are comments, every other
// line is a row of numbers separated by blanks.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vesk::testref {

using Rows = std::vector<std::vector<double>>;

inline Rows read_rows(const std::string& name) {
    Rows rows;
    std::ifstream in(std::string(VESK_FIXTURES) + "/numeric/" + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        std::vector<double> row;
        double v;
        while (ss >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

// A row "n v1 .. vn" as the vector v1 .. vn.
inline std::vector<double> counted(const std::vector<double>& row) {
    return std::vector<double>(row.begin() + 1, row.begin() + 1 + static_cast<long>(row[0]));
}

}  // namespace vesk::testref
