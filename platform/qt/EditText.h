#pragma once
// The text of a multi-line edit between the handlers and the widget. The
// handlers see UTF-8 with lines broken by "\r\n"; the widget holds UTF-16
// with lines broken by "\n". Each direction is one conversion of the whole
// text plus one pass over its bytes, whatever the number of lines.

#include "base/String.h"

#include <QString>

#include <string_view>

namespace qthost {

// The text of the edit's document (toRawText, or toPlainText) as the
// handlers see it: every line break becomes "\r\n" (a line feed, the
// paragraph and line separators U+2029 and U+2028, and the frame marks
// U+FDD0 and U+FDD1, as toPlainText reads them), a no-break space U+00A0 a
// blank, and the rest UTF-8 as toUtf8 writes it.
CString EditTextToBytes(const QString& documentText);

// The handlers' text as the widget holds it: "\r\n", and a carriage return
// standing alone, become "\n".
QString EditTextFromBytes(std::string_view bytes);

}  // namespace qthost
