#include "platform/media.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

bool startsWith(const std::string &s, const char *prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// Reads the sysfs "removable" flag of the disk that holds a block device; a partition's
// flag lives on its parent disk.
bool blockDeviceRemovable(dev_t dev)
{
    const std::string link = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    char resolved[PATH_MAX];
    if (!realpath(link.c_str(), resolved))
        return false;
    std::string dir = resolved;
    struct stat st {};
    if (stat((dir + "/partition").c_str(), &st) == 0)
        dir = dir.substr(0, dir.find_last_of('/'));
    std::ifstream in(dir + "/removable");
    char flag = '0';
    return in.get(flag) && flag == '1';
}

} // namespace

bool IsOnRemovableMedium(const std::string &path)
{
    char resolved[PATH_MAX];
    const std::string full = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    if (startsWith(full, "/media/") || startsWith(full, "/run/media/"))
        return true;
    struct stat st {};
    if (stat(full.c_str(), &st) != 0)
        return false;
    return blockDeviceRemovable(st.st_dev);
}

} // namespace platform
