#pragma once
// The dialog font: the templates ask for "宋体" (SimSun), which no Linux
// desktop has; it maps to an installed Song/Ming CJK face.

#include "platform/core/DialogUnits.h"

#include <QFont>

namespace qthost {

// Registers the substitutions of "宋体" and "SimSun" once.
void InstallFontSubstitutions();

QFont DialogFont(const char* faceName, int points);

// Base units as the other platform computes them from the dialog font.
DialogBaseUnits BaseUnitsOf(const QFont& font);

}  // namespace qthost
