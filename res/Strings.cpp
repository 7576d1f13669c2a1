// The string table and the version resource.
#include "platform/core/ResourceTypes.h"
#include "res/BuildInfo.h"
#include "res/ResourceIds.h"

const char* FindStringResource(int id)
{
    switch (id) {
    case IDS_ABOUTBOX: return "关于 Veltrane(&A)...";
    default: return nullptr;
    }
}

const VersionInfo& ProgramVersion()
{
    static const VersionInfo version = {kProgramVersion, kProgramVersion, "Veltrane"};
    return version;
}
