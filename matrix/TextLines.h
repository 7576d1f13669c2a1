#pragma once
// The lines of a matrix text: any run of carriage returns and line feeds
// separates two lines, so empty lines vanish, and the first line of nothing
// but white space ends the matrix. Lines are found in place, trimmed of
// white space at both ends, and never copied.

#include <cstddef>
#include <string_view>
#include <vector>

namespace textform {

inline bool IsLineBreak(char byte)
{
    return byte == '\r' || byte == '\n';
}

// The first carriage return or line feed in [first, last), else last.
const char* FindLineBreak(const char* first, const char* last);

struct Line {
    const char* first;
    const char* last;  // trimmed: neither end is white space
};

// Where a share of the rows starts: its first row and the text from there.
struct RowShare {
    std::size_t firstRow;
    const char* text;
};

struct LineIndex {
    std::size_t rows = 0;
    // Consecutive shares covering every row, each starting a line that
    // begins at least shareBytes after the previous share's start.
    std::vector<RowShare> shares;
};

// Counts the lines of text that belong to the matrix and cuts them into
// shares of about shareBytes of text each.
LineIndex IndexLines(std::string_view text, std::size_t shareBytes);

// Walks lines from text, which starts a line or the breaks before one. The
// caller knows that at least one more line of the matrix follows.
class LineWalker {
public:
    LineWalker(const char* text, const char* last) : m_pos(text), m_last(last) {}
    Line Next();

private:
    const char* m_pos;
    const char* m_last;
};

}  // namespace textform
