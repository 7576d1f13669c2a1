// The string table and the version resource.
#include "res/BuildInfo.h"
#include "res/ResourceIds.h"
#include "res/ResourceTypes.h"
#include "res/Resources.h"

const char* FindStringResource(int id)
{
    switch (id) {
    // The ampersand makes A the entry's access key.
    case IDS_ABOUTBOX: return "关于 Veltrane(&A)...";
    default: return nullptr;
    }
}

const VersionInfo& ProgramVersion()
{
    // Static, so the returned reference outlives the call; file and product version share one
    // constant.
    static const VersionInfo version = {kProgramVersion, kProgramVersion, "Veltrane"};
    return version;
}
