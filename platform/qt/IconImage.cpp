/*
 * Turns an icon resource into Qt images, an SVG document or a QIcon. Two sources feed it: letter
 * bitmaps, which ToImage looks up pixel by pixel in the palette, and filled shapes, whose path
 * data IconShapePath parses and PaintDesign fills on a scaled grid. RenderIcon picks between the
 * two by size, and ToIcon calls it once for each entry of kIconSizes.
 */
#include "platform/qt/IconImage.h"

#include <QPainter>
#include <QPixmap>

#include <cctype>
#include <cstdlib>

namespace qthost {

namespace {

constexpr int kGrid = 32;  // the design's grid: that of the large image

QColor Colour(unsigned rgb)
{
    return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | rgb));
}

// Scaling the painter lets the shapes keep their grid coordinates: at size 64 the factor is 64 /
// 32 = 2, so the point (3, 5) lands on (6, 10). Shapes are filled in list order, so later ones
// cover earlier ones.
QImage PaintDesign(const IconResource& icon, int size, bool smooth)
{
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setPen(Qt::NoPen);
    painter.scale(static_cast<double>(size) / kGrid, static_cast<double>(size) / kGrid);
    for (const IconShape& shape : icon.shapes) painter.fillPath(IconShapePath(shape.path), Colour(shape.rgb));
    painter.end();
    return out.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// A letter without a palette entry leaves its pixel transparent, and so do short or missing rows.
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

// Reads the commands M, L, H, V and Z, lower case meaning relative to the current point: "M2
// 2h4v4z" gives (2,2), (6,2), (6,6) and closes. Another letter or a missing number yields an empty
// path, dropping what was read so far.
QPainterPath IconShapePath(const char* pathData)
{
    QPainterPath path;
    // The nonzero rule is also SVG's default, so the document of IconSvg fills like the painted
    // design.
    path.setFillRule(Qt::WindingFill);
    QPointF at;
    const char* p = pathData;
    char command = 0;
    auto number = [&p](double& value) {
        while (*p == ' ' || *p == ',') ++p;
        char* end = nullptr;
        value = std::strtod(p, &end);
        if (end == p) return false;
        p = end;
        return true;
    };
    for (;;) {
        while (*p == ' ' || *p == ',') ++p;
        if (*p == '\0') return path;
        if (std::isalpha(static_cast<unsigned char>(*p))) command = *p++;
        const bool relative = std::islower(static_cast<unsigned char>(command));
        double x = 0.0, y = 0.0;
        switch (std::toupper(static_cast<unsigned char>(command))) {
        case 'M':
        case 'L':
            if (!number(x) || !number(y)) return {};
            at = relative ? at + QPointF(x, y) : QPointF(x, y);
            if (std::toupper(static_cast<unsigned char>(command)) == 'M') {
                path.moveTo(at);
                command = relative ? 'l' : 'L';  // later pairs draw lines
            } else {
                path.lineTo(at);
            }
            break;
        case 'H':
            if (!number(x)) return {};
            at.setX(relative ? at.x() + x : x);
            path.lineTo(at);
            break;
        case 'V':
            if (!number(y)) return {};
            at.setY(relative ? at.y() + y : y);
            path.lineTo(at);
            break;
        case 'Z':
            path.closeSubpath();
            at = path.currentPosition();
            // Z takes no numbers, so a number right after it, without a new letter, ends in the
            // default case.
            command = 0;
            break;
        default: return {};
        }
    }
}

QImage RenderIcon(const IconResource& icon, int size)
{
    if (size == icon.small.size) return ToImage(icon, icon.small);
    // Without shapes there is no design to scale, so the large bitmap is resized by nearest pixel,
    // which blends no colours.
    if (size == icon.large.size || icon.shapes.empty()) {
        const QImage large = ToImage(icon, icon.large);
        return size == icon.large.size ? large
                                       : large.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return PaintDesign(icon, size, true);
}

QImage RenderDesignOnGrid(const IconResource& icon)
{
    return PaintDesign(icon, kGrid, false);
}

QString IconSvg(const IconResource& icon)
{
    QString svg = QString(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                          "\n"
                          R"(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%1" viewBox="0 0 %1 %1">)"
                          "\n")
                      .arg(kGrid);
    for (const IconShape& shape : icon.shapes)
        svg += QString(R"(  <path fill="%1" d="%2"/>)"
                       "\n")
                   .arg(Colour(shape.rgb).name(), QString::fromLatin1(shape.path));
    svg += "</svg>\n";
    return svg;
}

QIcon ToIcon(const IconResource& icon)
{
    QIcon out;
    for (const int size : kIconSizes) out.addPixmap(QPixmap::fromImage(RenderIcon(icon, size)));
    return out;
}

}  // namespace qthost
