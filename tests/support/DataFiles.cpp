/*
 * Builds test data files in memory, as delimited text or .npy bytes, and writes them to disk.
 * NpyBytes puts the values after the header made by NpyHeader, which can also be used alone.
 */
#include "tests/support/DataFiles.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace data_files {

std::string Delimited(const oracle::Flat& m, const std::string& separator, const std::string& lineEnd)
{
    std::string out;
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room.
    char buffer[64];
    for (int i = 0; i < m.rows; ++i) {
        for (int j = 0; j < m.cols; ++j) {
            if (j > 0) out += separator;
            const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, m.at(i, j));
            out.append(buffer, end);
        }
        out += lineEnd;
    }
    return out;
}

std::string NpyHeader(long long rows, long long cols, const Npy& form)
{
    std::string dict = "{'descr': '" + form.descr + "', 'fortran_order': " + (form.fortranOrder ? "True" : "False") +
                       ", 'shape': (" + std::to_string(rows) +
                       (form.oneDimensional ? std::string(",") : ", " + std::to_string(cols)) + "), }";
    const std::size_t lengthBytes = form.version == 1 ? 2 : 4;
    const std::size_t fixed = 8 + lengthBytes;
    // Padded with blanks and ended by a line feed to a multiple of 64 bytes.
    std::size_t total = fixed + dict.size() + 1;
    // For 3 x 2 values in version 1 the dictionary has 59 characters: 10 + 59 + 1 = 70 rounds up
    // to 128, so 58 blanks are added.
    total = (total + 63) / 64 * 64;
    dict.append(total - fixed - dict.size() - 1, ' ');
    dict += '\n';
    std::string out = "\x93NUMPY";
    out += static_cast<char>(form.version);
    out += '\0';
    // The length is stored low byte first and counts the padding and line feed, 118 in that
    // example.
    for (std::size_t k = 0; k < lengthBytes; ++k) out += static_cast<char>((dict.size() >> (8 * k)) & 0xFF);
    return out + dict;
}

std::string NpyBytes(const oracle::Flat& m, const Npy& form)
{
    std::string out = NpyHeader(m.rows, m.cols, form);
    // In a 2 x 3 matrix, element (1, 0) goes to place 3 by rows and to place 1 in Fortran order.
    std::vector<double> values(m.a.size());
    for (int i = 0; i < m.rows; ++i)
        for (int j = 0; j < m.cols; ++j)
            values[form.fortranOrder ? static_cast<std::size_t>(j) * m.rows + i
                                     : static_cast<std::size_t>(i) * m.cols + j] = m.at(i, j);
    // The values are doubles in the machine's own byte order whatever form.descr says; that text
    // changes only the header.
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
    return out;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

oracle::Flat RandomFlat(int rows, int cols, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> unit(-10.0, 10.0);
    oracle::Flat f(rows, cols);
    for (double& v : f.a) v = unit(engine);
    return f;
}

}  // namespace data_files
