#include "platform/qt/Fonts.h"

#include <QFontMetrics>
#include <QStringList>

namespace qthost {

void InstallFontSubstitutions()
{
    // Song faces first (the look the templates were drawn with), then any
    // CJK face Debian ships, so no Chinese text shows as boxes.
    const QStringList faces = {"AR PL UMing CN",   "AR PL SungtiL GB",  "Noto Serif CJK SC",
                               "Noto Sans CJK SC", "WenQuanYi Zen Hei", "Droid Sans Fallback"};
    QFont::insertSubstitutions(QString::fromUtf8("宋体"), faces);
    QFont::insertSubstitutions("SimSun", faces);
}

QFont DialogFont(const char* faceName, int points)
{
    QFont font(QString::fromUtf8(faceName), points);
    font.setStyleHint(QFont::Serif);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return {(letters + 26) / 52, metrics.height()};
}

}  // namespace qthost
