// The text of a multi-line edit between the handlers' bytes and the widget:
// against Qt's own conversions with the line-break rules applied on top, on
// chosen texts and on random ones that put every kind of unit or byte on
// either side of the sixteen-unit blocks of the fast path.
#include "platform/qt/EditText.h"
#include "platform/qt/TextLinesEdit.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <random>
#include <string>
#include <vector>

using qthost::EditTextFromBytes;
using qthost::EditTextToBytes;
using qthost::TextLinesEdit;

namespace {

// What the handlers saw before: the widget's plain text, "\n" as "\r\n",
// encoded by Qt.
std::string ReferenceToBytes(const QString& documentText)
{
    QString plain = documentText;
    for (QChar& c : plain) {
        const char16_t u = c.unicode();
        if (u == 0x2029 || u == 0x2028 || u == 0xFDD0 || u == 0xFDD1) c = u'\n';
        if (u == 0x00A0) c = u' ';
    }
    plain.replace("\n", "\r\n");
    return plain.toUtf8().toStdString();
}

// And what the widget was given: decoded by Qt, then "\r\n" and lone "\r"
// as "\n".
QString ReferenceFromBytes(const std::string& bytes)
{
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

QString Units(std::initializer_list<char16_t> units)
{
    QString s;
    for (const char16_t u : units) s.append(QChar(u));
    return s;
}

TEST(EditTextTest, ToBytesOnChosenTexts)
{
    const QString cases[] = {
        QString(),
        QString("   1.0000    3.0000\n   2.0000    4.0000"),
        QString::fromUtf8("方程系数为:\n   1.0000\n"),
        Units({u'1', 0x2029, u'2', 0x2028, u'3', 0xFDD0, 0xFDD1, u'4'}),
        Units({u'a', 0x00A0, u'b'}),
        Units({0xD83D, 0xDE00, u'x'}),        // a pair
        Units({u'a', 0xD800, u'b', 0xDC00}),  // each alone
        Units({0xDBFF}),                      // alone at the end
        QString(15, u'7') + Units({0x00E9}) + QString(20, u'8') + Units({0x2029}) + QString(31, u'9'),
    };
    for (const QString& text : cases)
        EXPECT_EQ(EditTextToBytes(text).str(), ReferenceToBytes(text)) << text.toStdString();
}

TEST(EditTextTest, FromBytesOnChosenTexts)
{
    const std::string cases[] = {
        "",
        "   1.0000    3.0000\r\n   2.0000    4.0000",
        "1\r2\n3\r\n\r\n4\r",
        "\r\r\n\r",
        "\xE6\x96\xB9\xE7\xA8\x8B\r\n\xE4\xB8\xAD",
        "\xE3\r\n\xFF"
        "a\xE3\x80",  // not UTF-8
        std::string(15, '1') + "\r\n" + std::string(30, '2') + "\r",
    };
    for (const std::string& bytes : cases) EXPECT_EQ(EditTextFromBytes(bytes), ReferenceFromBytes(bytes)) << bytes;
}

TEST(EditTextTest, RandomUnitsToBytes)
{
    std::mt19937 engine(20261222);
    const char16_t odd[] = {u'\n', 0x2029, 0x2028, 0xFDD0, 0xFDD1, 0x00A0, 0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0xFFFD};
    for (int trial = 0; trial < 3000; ++trial) {
        QString text;
        const int length = static_cast<int>(engine() % 120);
        for (int i = 0; i < length; ++i) {
            const unsigned pick = engine() % 16;
            text.append(
                QChar(pick < 11 ? static_cast<char16_t>(u' ' + engine() % 95) : odd[engine() % std::size(odd)]));
        }
        ASSERT_EQ(EditTextToBytes(text).str(), ReferenceToBytes(text)) << trial;
    }
}

TEST(EditTextTest, RandomBytesToUnits)
{
    std::mt19937 engine(7);
    const char* odd[] = {"\r", "\n", "\r\n", "\xE4\xB8\xAD", "\xC3", "\xFF", "\x80"};
    for (int trial = 0; trial < 3000; ++trial) {
        std::string bytes;
        const int length = static_cast<int>(engine() % 120);
        for (int i = 0; i < length; ++i) {
            if (engine() % 8 == 0)
                bytes += odd[engine() % std::size(odd)];
            else
                bytes += static_cast<char>(' ' + engine() % 95);
        }
        ASSERT_EQ(EditTextFromBytes(bytes), ReferenceFromBytes(bytes)) << trial;
    }
}

// Through a real edit: what the handlers write, they read back, with every
// kind of line break as "\r\n".
TEST(EditTextTest, RoundTripThroughAnEdit)
{
    int argc = 1;
    char name[] = "EditTextTest";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    TextLinesEdit edit;
    const std::string written = std::string("1 2\r\n3 4\r5 6\n\xE7\x9F\xA9 7\r\n") + std::string(40, '8');
    edit.SetText(EditTextFromBytes(written));
    EXPECT_EQ(EditTextToBytes(edit.Text()).str(),
              std::string("1 2\r\n3 4\r\n5 6\r\n\xE7\x9F\xA9 7\r\n") + std::string(40, '8'));
    EXPECT_EQ(EditTextToBytes(edit.Text()).str(), ReferenceToBytes(edit.Text()));
}

}  // namespace
