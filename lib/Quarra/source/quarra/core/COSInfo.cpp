/*
 * Widens a version text to wide characters and reads the system's clock ticks per second through
 * sysconf.
 */
#include "quarra/core/COSInfo.h"

#include <unistd.h>

namespace quarra {

COSInfo::COSInfo(const char* versionText) {
    if (!versionText) return;
    // Going through unsigned char keeps byte 0xE9 at 233 where a signed char would sign-extend.
    for (const char* p = versionText; *p; ++p) VersionText.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
}

void COSInfo::copyToClipboard(const char*) const {}

bool COSInfo::getClockRate(int32_t* rate) const {
    long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return false;
    if (rate) *rate = static_cast<int32_t>(ticks);
    return true;
}

} // namespace quarra
