#pragma once
// Dialog units to pixels with the dialog font's base units: horizontal =
// base width / 4, vertical = base height / 8, rounded to nearest.

struct DialogBaseUnits {
    int x;  // (width of the 52 letters A-Z a-z + 26) / 52
    int y;  // the font's height
};

inline int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base)
{
    const long long scaled = static_cast<long long>(units) * base.x;
    return static_cast<int>(scaled >= 0 ? (scaled + 2) / 4 : -((-scaled + 2) / 4));
}

inline int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base)
{
    const long long scaled = static_cast<long long>(units) * base.y;
    return static_cast<int>(scaled >= 0 ? (scaled + 4) / 8 : -((-scaled + 4) / 8));
}
