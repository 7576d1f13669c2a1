#pragma once
// Icons of the resources as Qt images.

#include "res/ResourceTypes.h"

#include <QIcon>
#include <QImage>

namespace qthost {

QImage ToImage(const IconResource& icon, const IconImage& image);
QIcon ToIcon(const IconResource& icon);  // both sizes

}  // namespace qthost
