#pragma once
// Reads a committed reference table: '#' lines are comments, every other
// line is a row of numbers separated by blanks.

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vesk::testref {

using Rows = std::vector<std::vector<double>>;

inline Rows read_rows(const std::string& name, const std::string& folder = "numeric") {
    Rows rows;
    std::ifstream in(std::string(VESK_FIXTURES) + "/" + folder + "/" + name);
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

// The integrands of quadrature.txt, by their function id.
inline double quadrature_integrand(int id, double t) {
    switch (id) {
        case 1: return std::exp(t);
        case 2: return std::sin(t);
        case 3: return 1.0 / (1.0 + t * t);
        case 4: return std::pow(t, 5) - 2.0 * t * t + 1.0;
        default: return std::sqrt(t) * std::exp(-t);
    }
}

}  // namespace vesk::testref
