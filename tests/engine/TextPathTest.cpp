// The text form of large matrices, read and written in shares over the
// threads: against the literal transcription and against one thread, byte
// for byte and bit for bit, at sizes that cut the text into several shares
// and with every odd case of the accepted text mixed in.
#include "matrix/MatrixTextReader.h"
#include "matrix/MatrixTextWriter.h"
#include "matrix/RealMatrix.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/engine/EngineSupport.h"
#include "tests/support/LiteralTextForm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using testing_support::FromFlat;
using testing_support::SameBits;

namespace {

// Texts of several read shares, and matrices of several write shares.
constexpr std::size_t kTextBytes = 5 * textform::kReadShareBytes + 777;
constexpr std::size_t kElements = 5 * textform::kWriteShareElements + 13;

const int kSeveralThreads[] = {2, 3, 8};

// Fields of every kind the line form meets, numbers and others.
class TextSource {
public:
    explicit TextSource(std::uint32_t seed) : m_engine(seed) {}

    int Pick(int bound) { return static_cast<int>(m_engine() % static_cast<std::uint32_t>(bound)); }

    std::string Digits(int count)
    {
        std::string s;
        for (int i = 0; i < count; ++i) s += static_cast<char>('0' + Pick(10));
        return s;
    }

    std::string Number()
    {
        static const char* const signs[] = {"", "", "", "-", "+"};
        static const char* const letters[] = {"e", "E", "d", "D"};
        std::string s = signs[Pick(5)];
        switch (Pick(6)) {
        case 0: s += Digits(1 + Pick(4)); break;
        case 1: s += Digits(1 + Pick(4)) + "." + Digits(Pick(6)); break;
        case 2:
            s += '.';
            s += Digits(1 + Pick(5));
            break;
        case 3:
            s += Digits(1 + Pick(3)) + "." + Digits(1 + Pick(4)) + letters[Pick(4)] + signs[Pick(5)] +
                 Digits(1 + Pick(3));
            break;
        case 4: s += Digits(1 + Pick(30)) + "." + Digits(Pick(30)); break;  // long digit strings
        default:
            s += Digits(1 + Pick(2)) + letters[Pick(4)] + (Pick(2) ? "4" : "-4") + Digits(2);
            break;  // beyond double
        }
        return s;
    }

    // A field as the line form's user may type it; no "x", "inf" or "nan",
    // which the C library's strtod would read as more than atof does.
    std::string Field()
    {
        static const char* const odd[] = {"abc",
                                          "1,5",
                                          ".",
                                          "-",
                                          "+.",
                                          "--1",
                                          "1e",
                                          "1e+",
                                          "2d",
                                          "1.5.5",
                                          "12abc",
                                          "\xE7\x9F\xA9\xE9\x98\xB5",
                                          "1\xE3\x80\x80"
                                          "2",
                                          "\xEF\xBC\x91",
                                          "1+5",
                                          "-0",
                                          "0e999999",
                                          "1\t2",
                                          "\v3",
                                          "4\f"};
        return Pick(5) == 0 ? odd[Pick(static_cast<int>(std::size(odd)))] : Number();
    }

    // Between fields: runs of blanks, now and then a lone tab between blanks.
    std::string Gap()
    {
        switch (Pick(8)) {
        case 0: return "   ";
        case 1: return " \t ";
        default: return " ";
        }
    }

    std::string LineBreak()
    {
        static const char* const breaks[] = {"\r\n", "\r\n", "\n", "\r", "\r\n\r\n", "\n\n\r", "\r\r"};
        return breaks[Pick(static_cast<int>(std::size(breaks)))];
    }

    // Lines of about cols fields, some shorter and some longer, with blanks
    // and tabs at their ends, until the text holds at least bytes.
    std::string Text(std::size_t bytes, int cols)
    {
        std::string text = Pick(2) ? "\r\n\n" : "";
        while (text.size() < bytes) {
            if (Pick(4) == 0) text += Pick(2) ? "  " : "\t";
            const int fields = std::max(1, cols + Pick(5) - 2);
            for (int k = 0; k < fields; ++k) {
                if (k > 0) text += Gap();
                text += Field();
            }
            if (Pick(6) == 0) text += Pick(2) ? " " : " \t";
            text += LineBreak();
        }
        return text;
    }

private:
    std::mt19937 m_engine;
};

class TextPathThreads : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { parallel::SetThreadCount(0); }

    // The engine's reading on one thread and on GetParam() threads, each
    // against the transcription.
    void ExpectReadLikeTheTranscription(const std::string& text, const std::string& delims, BOOL byLines)
    {
        const oracle::ParsedText expected = oracle::ParseText(text, delims, byLines);
        ASSERT_TRUE(expected.built);
        parallel::SetThreadCount(1);
        CRealMatrix single;
        EXPECT_TRUE(single.ParseText(text, delims, byLines));
        parallel::SetThreadCount(GetParam());
        CRealMatrix shared;
        EXPECT_TRUE(shared.ParseText(text, delims, byLines));
        EXPECT_TRUE(SameBits(single, expected.matrix)) << "one thread, delimiters \"" << delims << '"';
        EXPECT_TRUE(SameBits(shared, single)) << GetParam() << " threads, delimiters \"" << delims << '"';
    }

    void ExpectWrittenLikeTheTranscription(const oracle::Flat& values, const std::string& delims, BOOL byLines)
    {
        const CRealMatrix m = FromFlat(values);
        const std::string expected = oracle::FormatText(values, delims, byLines);
        parallel::SetThreadCount(1);
        const std::string single = m.FormatText(delims, byLines).str();
        parallel::SetThreadCount(GetParam());
        const std::string shared = m.FormatText(delims, byLines).str();
        EXPECT_TRUE(single == expected) << values.rows << " x " << values.cols << ", one thread";
        EXPECT_TRUE(shared == single) << values.rows << " x " << values.cols << ", " << GetParam() << " threads";
    }
};

TEST_P(TextPathThreads, ReadsOddTextsAcrossShares)
{
    TextSource source(20261222);
    for (const int cols : {1, 7, 60}) {
        const std::string text = source.Text(kTextBytes, cols);
        ExpectReadLikeTheTranscription(text, " ", TRUE);
    }
}

TEST_P(TextPathThreads, ReadsWithOtherDelimiterSets)
{
    TextSource source(7);
    const std::string text = source.Text(kTextBytes, 9);
    // Sets that hold white space, bytes of numbers, line ends, or nothing.
    for (const char* delims : {" \t", "\t\v", ",;", "e5", "-", " .", "", "\r\n ", "\xE3\x80\x80"})
        ExpectReadLikeTheTranscription(text, delims, TRUE);
}

TEST_P(TextPathThreads, LineOfWhiteSpaceEndsTheMatrixInAnyShare)
{
    TextSource source(11);
    const std::string head = source.Text(3 * textform::kReadShareBytes + 5, 8);
    const std::string tail = source.Text(2 * textform::kReadShareBytes, 8);
    for (const char* blank : {" \t \r\n", "\t\r", "\v\f\n"}) {
        const std::string text = head + blank + tail;
        ExpectReadLikeTheTranscription(text, " ", TRUE);
        CRealMatrix m;
        m.ParseText(text, " ", TRUE);
        EXPECT_EQ(m.GetRowCount(), oracle::ParseText(head, " ", TRUE).rows);
    }
}

TEST_P(TextPathThreads, ReadsOneLongLine)
{
    TextSource source(3);
    std::string line;
    while (line.size() < kTextBytes) line += source.Field() + source.Gap();
    ExpectReadLikeTheTranscription(line, " ", TRUE);
    ExpectReadLikeTheTranscription(line + "\r\n" + line, " ", TRUE);
}

TEST_P(TextPathThreads, ReadsTheFlatForm)
{
    TextSource source(5);
    const std::string body = source.Text(kTextBytes, 10);
    for (std::string counts : {"300 40 ", "30000 40 "}) {  // the second: fewer fields than elements
        counts += body;
        ExpectReadLikeTheTranscription(counts, " \r\n\t", FALSE);
    }
}

// Values of every width "%9.4f" gives, and those it rounds across a power
// of ten, or halfway between two four-decimal texts.
oracle::Flat WideRangeValues(int rows, int cols, std::uint32_t seed)
{
    testing_support::ValueSource special(seed);
    std::mt19937_64 engine(seed);
    oracle::Flat f(rows, cols);
    for (double& v : f.a) {
        const double sign = engine() % 2 ? -1.0 : 1.0;
        switch (engine() % 6) {
        case 0: v = special.Next(testing_support::ValueSource::Kind::Special); break;
        case 1: v = sign * std::pow(10.0, static_cast<double>(engine() % 18)) - sign * 0.00005; break;
        case 2:
            v = sign * std::ldexp(static_cast<double>(engine() % 100000), -static_cast<int>(5 + engine() % 10));
            break;
        case 3: v = sign * std::ldexp(static_cast<double>(engine() >> 11), static_cast<int>(engine() % 80) - 60); break;
        default: v = sign * static_cast<double>(engine() % 2000000) / 1000.0; break;
        }
    }
    return f;
}

TEST_P(TextPathThreads, WritesEveryWidthAcrossShares)
{
    // Shares that end inside rows, on row ends, and a single long row.
    const int shapes[][2] = {{static_cast<int>(kElements / 7), 7},
                             {static_cast<int>(kElements / 64), 64},
                             {1, static_cast<int>(kElements)},
                             {static_cast<int>(kElements), 1}};
    std::uint32_t seed = 1;
    for (const auto& shape : shapes) {
        const oracle::Flat values = WideRangeValues(shape[0], shape[1], seed++);
        ExpectWrittenLikeTheTranscription(values, " ", TRUE);
        ExpectWrittenLikeTheTranscription(values, "", TRUE);
        ExpectWrittenLikeTheTranscription(values, ", ", FALSE);
    }
}

TEST_P(TextPathThreads, WrittenTextReadsBack)
{
    const oracle::Flat values = WideRangeValues(static_cast<int>(kElements / 50), 50, 99);
    parallel::SetThreadCount(GetParam());
    const CRealMatrix m = FromFlat(values);
    const CString text = m.FormatText(" ", TRUE);
    CRealMatrix back;
    ASSERT_TRUE(back.ParseText(text, " ", TRUE));
    EXPECT_TRUE(SameBits(back, oracle::ParseText(text.str(), " ", TRUE).matrix));
    EXPECT_EQ(back.GetRowCount(), values.rows);
    EXPECT_EQ(back.GetColCount(), values.cols);
}

INSTANTIATE_TEST_SUITE_P(Threads, TextPathThreads, ::testing::ValuesIn(kSeveralThreads));

}  // namespace
