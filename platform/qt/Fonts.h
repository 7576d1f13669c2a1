#pragma once
// The dialog font: the templates ask for "宋体" (SimSun), which no Linux
// desktop has; it maps to an installed Song/Ming CJK face.

#include "platform/core/DialogUnits.h"

#include <QFont>

namespace qthost {

// Registers the substitutions of "宋体" and "SimSun" once.
void InstallFontSubstitutions();

QFont DialogFont(const char* faceName, int points);

// The dialog base units of a font: the average width of its Latin letters
// and its height, which turn the templates' dialog units into pixels.
DialogBaseUnits BaseUnitsOf(const QFont& font);

}  // namespace qthost
