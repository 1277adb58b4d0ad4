#include "settings/StoreNames.h"

#include "resources/VersionInfo.h"

namespace settings {

QString AppName()
{
    return versioninfo::ApplicationTitle();
}

} // namespace settings
