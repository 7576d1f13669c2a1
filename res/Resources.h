#pragma once
// Look-ups of the program's resources, defined beside their data in res/.

#include "res/ResourceTypes.h"

// Each returns null when there is none.
const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenuTemplate(int id);
const char* FindStringResource(int id);
const IconResource* FindIconResource(int id);
const VersionInfo& ProgramVersion();
// The text of a skin shipped with the program, by file name; null when unknown.
const char* FindSkin(const char* fileName);
