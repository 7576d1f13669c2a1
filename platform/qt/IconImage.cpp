#include "platform/qt/IconImage.h"

#include <QPixmap>

namespace qthost {

QImage ToImage(const IconResource& icon, const IconImage& image)
{
    QImage out(image.size, image.size, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    for (int y = 0; y < image.size && y < static_cast<int>(image.rows.size()); ++y) {
        const char* row = image.rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < image.size && row[x] != '\0'; ++x)
            for (const IconPaletteEntry& entry : icon.palette)
                if (entry.letter == row[x]) out.setPixel(x, y, 0xFF000000u | entry.rgb);
    }
    return out;
}

QIcon ToIcon(const IconResource& icon)
{
    QIcon out;
    out.addPixmap(QPixmap::fromImage(ToImage(icon, icon.large)));
    out.addPixmap(QPixmap::fromImage(ToImage(icon, icon.small)));
    return out;
}

}  // namespace qthost
