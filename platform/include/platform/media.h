/* Where a directory lives. Any thread may call these. */
#pragma once

#include <string>

#include "platform/export.h"

namespace platform {

/* True when path lies on a removable medium: a block device that the kernel marks
   removable (USB sticks, card readers, optical and floppy drives), or a place below the
   desktop's automount folders /media and /run/media. False when it cannot be told. */
QV_PLATFORM_API bool IsOnRemovableMedium(const std::string &path);

} // namespace platform
