/*
 * Serves the rows of a .npy matrix as row-major doubles. The constructor reads the start of the
 * file, has ParseNpyHeader take the header apart with Literal, and accepts the file only if its
 * size is exactly what the shape needs. ReadRows then works out byte offsets from m_next and reads
 * with ReadAt, so the file's own position plays no part and Seek or Rewind need only set m_next.
 * Fortran order passes through m_piece to be transposed.
 */
#include "matrix/stream/NpySource.h"

#include "matrix/stream/DataFault.h"

#include "base/Index.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstring>

namespace stream {

static_assert(std::endian::native == std::endian::little, "the values are read as they lie in the file");

namespace {

constexpr std::string_view kMagic = "\x93NUMPY";
// Bounds what the constructor reads into memory: the four length bytes of versions 2 and 3 could
// announce up to 4 GiB.
constexpr std::size_t kMaxHeader = std::size_t{1} << 20;

// A Python literal of the header dictionary, read just far enough.
class Literal {
public:
    explicit Literal(std::string_view text) : m_text(text) {}

    void Blank()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' || m_text[m_pos] == '\t'))
            ++m_pos;
    }
    bool Take(char c)
    {
        Blank();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Ends at the next quote of the kind that opened it; a backslash is an ordinary character
    // here.
    bool String(std::string& out)
    {
        Blank();
        if (m_pos >= m_text.size() || (m_text[m_pos] != '\'' && m_text[m_pos] != '"')) return false;
        const char quote = m_text[m_pos++];
        const std::size_t end = m_text.find(quote, m_pos);
        if (end == std::string_view::npos) return false;
        out = std::string(m_text.substr(m_pos, end - m_pos));
        m_pos = end + 1;
        return true;
    }
    bool Word(std::string& out)
    {
        Blank();
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && std::isalnum(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        out = std::string(m_text.substr(start, m_pos - start));
        return !out.empty();
    }
    // Takes "()", "(5,)" and "(2, 3)", and also "(5)". At most 18 digits are accepted, so that
    // stoll cannot overflow; a sign or a suffix such as in "3L" is refused.
    bool Tuple(std::vector<long long>& out)
    {
        if (!Take('(')) return false;
        out.clear();
        for (;;) {
            if (Take(')')) return true;
            std::string digits;
            if (!Word(digits) || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 18)
                return false;
            out.push_back(std::stoll(digits));
            if (!Take(',')) return Take(')');
        }
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The number of values, or -1 when eight bytes for each would not fit a long long. The test
// divides instead of multiplying, so it cannot overflow itself, and a dimension of 0 skips the
// division.
long long Product(const std::vector<long long>& shape)
{
    long long count = 1;
    for (const long long d : shape) {
        if (d != 0 && count > LLONG_MAX / 8 / d) return -1;
        count *= d;
    }
    return count;
}

}  // namespace

bool ParseNpyHeader(std::string_view bytes, NpyHeader& header, std::string& reason)
{
    // Six bytes of magic, two of version and at least two of length; the reads below rely on these
    // 10.
    if (bytes.size() < 10 || bytes.substr(0, 6) != kMagic) {
        reason = "not a .npy file (no \\x93NUMPY at its start)";
        return false;
    }
    const auto major = static_cast<unsigned char>(bytes[6]);
    if (major < 1 || major > 3) {
        reason = ".npy format version " + std::to_string(major) + " is not known (1, 2 and 3 are)";
        return false;
    }
    const std::size_t lengthBytes = major == 1 ? 2 : 4;
    if (bytes.size() < 8 + lengthBytes) {
        reason = "the header is cut short";
        return false;
    }
    // The length is stored low byte first: 0x76 0x00 gives 118, and in version 1 the values then
    // start at byte 10 + 118 = 128.
    std::size_t length = 0;
    for (std::size_t k = 0; k < lengthBytes; ++k)
        length |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[8 + k])) << (8 * k);
    const std::size_t start = 8 + lengthBytes;
    if (length > kMaxHeader || bytes.size() < start + length) {
        reason = "the header is cut short";
        return false;
    }
    header.dataOffset = static_cast<long long>(start) + static_cast<long long>(length);
    Literal dict(bytes.substr(start, length));
    bool haveDescr = false, haveOrder = false, haveShape = false;
    if (!dict.Take('{')) {
        reason = "the header is no dictionary";
        return false;
    }
    // A comma may stand before the closing brace, as the loop's test then takes the brace. Keys
    // come in any order, a repeated one overwrites the earlier value, and an unknown one is
    // refused. What follows the brace is not looked at.
    while (!dict.Take('}')) {
        std::string key;
        if (!dict.String(key) || !dict.Take(':')) {
            reason = "the header is no dictionary";
            return false;
        }
        bool ok = true;
        if (key == "descr") {
            ok = dict.String(header.descr);
            haveDescr = true;
        } else if (key == "fortran_order") {
            std::string word;
            ok = dict.Word(word) && (word == "True" || word == "False");
            header.fortranOrder = word == "True";
            haveOrder = true;
        } else if (key == "shape") {
            ok = dict.Tuple(header.shape);
            haveShape = true;
        } else {
            ok = false;
        }
        if (!ok) {
            reason = "the header's '" + key + "' cannot be read";
            return false;
        }
        if (!dict.Take(',')) {
            if (dict.Take('}')) break;
            reason = "the header is no dictionary";
            return false;
        }
    }
    if (!haveDescr || !haveOrder || !haveShape) {
        reason = "the header lacks 'descr', 'fortran_order' or 'shape'";
        return false;
    }
    return true;
}

NpySource::NpySource(const std::string& name) : ObservationSource(name), m_file(name)
{
    // Room for the longest header accepted, with 12 bytes before it, but no more than the file
    // has; the resize drops what ReadAt could not deliver.
    std::string bytes(static_cast<std::size_t>(std::min<long long>(m_file.Size(), 8 + 4 + kMaxHeader)), '\0');
    bytes.resize(m_file.ReadAt(bytes.data(), bytes.size(), 0));
    std::string reason;
    if (!ParseNpyHeader(bytes, m_header, reason)) ThrowFault(name, reason);
    if (m_header.descr != "<f8")
        ThrowFault(name, "holds values of type '" + m_header.descr + "', not float64 little-endian ('<f8')");
    const std::vector<long long>& shape = m_header.shape;
    if (shape.empty() || shape.size() > 2)
        ThrowFault(name, "holds an array of " + std::to_string(shape.size()) +
                             " dimensions, not a matrix (2) or a column (1)");
    const long long columns = shape.size() == 2 ? shape[1] : 1;
    if (columns > INT_MAX) ThrowFault(name, "has too many columns");
    m_columns = static_cast<int>(columns);
    m_declaredRows = shape[0];
    const long long values = Product(shape);
    if (values < 0) ThrowFault(name, "has a shape too large for any file");
    const long long expected = m_header.dataOffset + values * 8;
    if (m_file.Size() < expected) {
        // In C order the fault names the first row not wholly there: with 3 columns, values from
        // byte 128 and 300 bytes in all, 172 / 24 = 7 rows are whole and row 8 is named. In
        // Fortran order a row's values lie apart, this division counts no rows, and row 1 is
        // named.
        const long long rowBytes = std::max(1LL, columns) * 8;
        const long long whole = m_header.fortranOrder ? 0 : (m_file.Size() - m_header.dataOffset) / rowBytes;
        ThrowRowFault(name, std::max(0LL, whole) + 1,
                      "the file is cut short: " + std::to_string(m_file.Size()) +
                          " bytes where the header's shape needs " + std::to_string(expected));
    }
    if (m_file.Size() > expected)
        ThrowFault(name, std::to_string(m_file.Size() - expected) + " bytes past the values the header's shape holds");
}

void NpySource::Rewind()
{
    // A change made during a pass comes to light here, when the pass is over and the source is
    // rewound.
    m_file.CheckUnchanged();
    m_next = 0;
}

double NpySource::Progress() const
{
    return m_declaredRows > 0 ? static_cast<double>(m_next) / static_cast<double>(m_declaredRows) : 1.0;
}

long NpySource::ReadRows(double* rows, long maxRows)
{
    const long long m = m_declaredRows;
    // At the end, or after a Seek past it, this is 0 or less and the caller gets 0 rows.
    const long count = static_cast<long>(std::min<long long>(maxRows, m - m_next));
    if (count <= 0) return 0;
    const auto columns = static_cast<std::size_t>(m_columns);
    auto shortRead = [&](long long row) {
        ThrowRowFault(Name(), row + 1, "the file ends early: it has shrunk while being read");
    };
    // A single column lies the same way in both orders. Without columns 0 bytes are asked for, so
    // the division by the row's size is not reached, and the rows still count.
    if (!m_header.fortranOrder || m_columns <= 1) {
        const std::size_t bytes = static_cast<std::size_t>(count) * columns * 8;
        const long long offset = m_header.dataOffset + m_next * static_cast<long long>(columns) * 8;
        const std::size_t got = m_file.ReadAt(reinterpret_cast<char*>(rows), bytes, offset);
        if (got < bytes) shortRead(m_next + static_cast<long long>(got / (columns * 8)));
    } else {
        // Column j of the block lies at rows m_next .. of the file's column j.
        m_piece.resize(static_cast<std::size_t>(count) * columns);
        const Index width = m_columns;
        for (Index j = 0; j < width; ++j) {
            double* piece = m_piece.data() + j * count;
            const std::size_t bytes = static_cast<std::size_t>(count) * 8;
            // With m = 10 and m_next = 4, column 2 of the block starts at value 2 * 10 + 4 = 24,
            // 192 bytes after dataOffset.
            const long long offset = m_header.dataOffset + (j * m + m_next) * 8;
            const std::size_t got = m_file.ReadAt(reinterpret_cast<char*>(piece), bytes, offset);
            if (got < bytes) shortRead(m_next + static_cast<long long>(got / 8));
        }
        const double* pieces = m_piece.data();
        // For 2 rows of 3 columns, rows[2] (row 0, column 2) comes from pieces[2 * 2 + 0], the
        // fifth value read.
        for (Index i = 0; i < count; ++i)
            for (Index j = 0; j < width; ++j) rows[i * width + j] = pieces[j * count + i];
    }
    // Moves on only once the whole block is there; a fault above leaves m_next at the block's
    // first row.
    m_next += count;
    return count;
}

}  // namespace stream
