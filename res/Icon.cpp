// Icon 128: a matrix in brackets on a teal tile, in 32 x 32 and 16 x 16,
// drawn with the 16-colour palette, and the scalable design of the large
// image for every other size.
#include "res/ResourceIds.h"
#include "res/ResourceTypes.h"
#include "res/Resources.h"

namespace {

const IconPaletteEntry kPalette[] = {
    {'N', 0x000080},
    {'T', 0x008080},
    {'W', 0xFFFFFF},
    {'Y', 0xFFFF00},
};

const char* const kLarge[] = {
    "................................", "..NNNNNNNNNNNNNNNNNNNNNNNNNNNN..", ".NTTTTTTTTTTTTTTTTTTTTTTTTTTTTN.",
    ".NTTTTTTTTTTTTTTTTTTTTTTTTTTTTN.", ".NTTTTTTTTTTTTTTTTTTTTTTTTTTTTN.", ".NTTTWWWWWTTTTTTTTTTTTWWWWWTTTN.",
    ".NTTTWWWWWTTTTTTTTTTTTWWWWWTTTN.", ".NTTTWWTTTTTTTTTTTTTTTTTTWWTTTN.", ".NTTTWWTTTTTTTTTTTTTTTTTTWWTTTN.",
    ".NTTTWWTTTTYYYYTTYYYYTTTTWWTTTN.", ".NTTTWWTTTTYYYYTTYYYYTTTTWWTTTN.", ".NTTTWWTTTTYYYYTTYYYYTTTTWWTTTN.",
    ".NTTTWWTTTTYYYYTTYYYYTTTTWWTTTN.", ".NTTTWWTTTTTTTTTTTTTTTTTTWWTTTN.", ".NTTTWWTTTTTTTTTTTTTTTTTTWWTTTN.",
    ".NTTTWWTTTTTTTTTTTTTTTTTTWWTTTN.", ".NTTTWWTTTTTTTTTTTTTTTTTTWWTTTN.", ".NTTTWWTTTTTTTTTTTTTTTTTTWWTTTN.",
    ".NTTTWWTTTTTTTTTTTTTTTTTTWWTTTN.", ".NTTTWWTTTTYYYYTTYYYYTTTTWWTTTN.", ".NTTTWWTTTTYYYYTTYYYYTTTTWWTTTN.",
    ".NTTTWWTTTTYYYYTTYYYYTTTTWWTTTN.", ".NTTTWWTTTTYYYYTTYYYYTTTTWWTTTN.", ".NTTTWWTTTTTTTTTTTTTTTTTTWWTTTN.",
    ".NTTTWWTTTTTTTTTTTTTTTTTTWWTTTN.", ".NTTTWWWWWTTTTTTTTTTTTWWWWWTTTN.", ".NTTTWWWWWTTTTTTTTTTTTWWWWWTTTN.",
    ".NTTTTTTTTTTTTTTTTTTTTTTTTTTTTN.", ".NTTTTTTTTTTTTTTTTTTTTTTTTTTTTN.", ".NTTTTTTTTTTTTTTTTTTTTTTTTTTTTN.",
    "..NNNNNNNNNNNNNNNNNNNNNNNNNNNN..", "................................",
};

const char* const kSmall[] = {
    "................", ".NNNNNNNNNNNNNN.", ".NTTTTTTTTTTTTN.", ".NTWWWTTTTWWWTN.",
    ".NTWTTTTTTTTWTN.", ".NTWTYYTTYYTWTN.", ".NTWTYYTTYYTWTN.", ".NTWTTTTTTTTWTN.",
    ".NTWTTTTTTTTWTN.", ".NTWTYYTTYYTWTN.", ".NTWTYYTTYYTWTN.", ".NTWTTTTTTTTWTN.",
    ".NTWWWTTTTWWWTN.", ".NTTTTTTTTTTTTN.", ".NNNNNNNNNNNNNN.", "................",
};

// The large image's shapes on its pixel grid: filled without smoothing
// at 32 pixels they give exactly the pixels above.
const IconShape kShapes[] = {
    {0x000080, "M2 1h28v1h1v28h-1v1H2v-1H1V2h1z"},                            // the tile's edge
    {0x008080, "M2 2h28v28H2z"},                                              // the tile
    {0xFFFFFF, "M5 5h5v2H7v18h3v2H5z M27 5h-5v2h3v18h-3v2h5z"},               // the brackets
    {0xFFFF00, "M11 9h4v4h-4z M17 9h4v4h-4z M11 19h4v4h-4z M17 19h4v4h-4z"},  // the elements
};

const IconResource kIcon = {IDR_MAINFRAME, kPalette, {32, kLarge}, {16, kSmall}, kShapes};

}  // namespace

const IconResource* FindIconResource(int id)
{
    return id == IDR_MAINFRAME ? &kIcon : nullptr;
}
