#pragma once
// Icons of the resources as Qt images: the hand-drawn bitmaps at 16 and 32
// pixels, the scalable design at every other size.

#include "res/ResourceTypes.h"

#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QString>

#include <array>

namespace qthost {

// The sizes an icon theme and the window icon get.
inline constexpr std::array<int, 7> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

QImage ToImage(const IconResource& icon, const IconImage& image);

// One shape's path on the design's 32 x 32 grid; empty for data it cannot read.
QPainterPath IconShapePath(const char* pathData);

// The icon at size x size pixels: the bitmap drawn for that size where there
// is one, else the design scaled, smoothed.
QImage RenderIcon(const IconResource& icon, int size);
// The design without smoothing at 32 x 32: the large bitmap's pixels.
QImage RenderDesignOnGrid(const IconResource& icon);

// The design as an SVG document.
QString IconSvg(const IconResource& icon);

QIcon ToIcon(const IconResource& icon);  // every size of kIconSizes

}  // namespace qthost
