#pragma once
// The skinning module: applies one of the skins shipped with the program to
// every window. Nothing behaves differently without a skin.

// Returns 1 when the skin was found and applied, 0 otherwise.
int InitializeSkin(const char* skinFileName);
