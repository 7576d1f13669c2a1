/*
 * Finds the skin's text by name and hands it to the host; an unknown name gives 0.
 */
#include "platform/skin/Skin.h"
#include "res/Resources.h"

#include "platform/core/Host.h"
#include "res/ResourceTypes.h"

int InitializeSkin(const char* skinFileName)
{
    const char* styleSheet = FindSkin(skinFileName);
    if (styleSheet == nullptr) return 0;
    return GetHost().ApplySkin(skinFileName, styleSheet) ? 1 : 0;
}
