#pragma once
// The shapes of the program's resources: dialog templates, menus, strings,
// icons. The data lives in res/; both hosts build their windows from it, so
// nothing about layout is written twice.

#include "base/Types.h"

#include <initializer_list>
#include <span>

enum class ControlKind { GroupBox, PushButton, DefPushButton, Label, Edit, ComboBox, Icon };

struct ControlTemplate {
    ControlKind kind;
    int id;                              // -1: no id of its own
    const char* text;                    // caption of buttons, labels, group boxes; empty for edits
    int x, y, cx, cy;                    // dialog units
    UINT style;                          // WS_TABSTOP, WS_GROUP, ES_*, SS_*, BS_*, CBS_* ...
    UINT exStyle;                        // WS_EX_*
    std::span<const char* const> items;  // initial list of a combo box, in order of insertion
    int iconId = 0;                      // the icon an Icon control shows
    // For screen readers: null means the control's own text (without the
    // "&" of an access key). An edit names itself and has its label as
    // description.
    const char* accessibleName = nullptr;
    const char* accessibleDescription = nullptr;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int x, y, cx, cy;  // dialog units
    UINT style;
    UINT exStyle;
    const char* fontName;
    int fontPoints;
    std::span<const ControlTemplate> controls;  // template order = creation and tab order

    const ControlTemplate* Find(int controlId) const
    {
        for (const ControlTemplate& c : controls)
            if (c.id == controlId) return &c;
        return nullptr;
    }
};

struct MenuItemTemplate {
    int id;
    const char* text;
};

struct MenuPopupTemplate {
    const char* text;
    std::span<const MenuItemTemplate> items;
};

struct MenuTemplate {
    int id;
    std::span<const MenuPopupTemplate> popups;
};

// One image of an icon: rows of palette letters, '.' transparent.
struct IconImage {
    int size;  // width = height in pixels
    std::span<const char* const> rows;
};

struct IconPaletteEntry {
    char letter;
    unsigned rgb;  // 0xRRGGBB
};

// One filled shape of an icon's scalable design, on the 32 x 32 grid of
// its large image: SVG path data of straight lines only (M, H, V, L and
// their relative forms, Z).
struct IconShape {
    unsigned rgb;  // 0xRRGGBB
    const char* path;
};

struct IconResource {
    int id;
    std::span<const IconPaletteEntry> palette;  // 16 colours at most
    IconImage large;                            // 32 x 32
    IconImage small;                            // 16 x 16
    // The design the large image is drawn from, bottom shape first; larger
    // sizes are drawn from it.
    std::span<const IconShape> shapes;
};

struct VersionInfo {
    const char* fileVersion;
    const char* productVersion;
    const char* productName;
};
