/*
 * Builds the null and full devices on a private tmpfs when run as root, and otherwise hands out
 * the paths in /dev. A failed step throws out of the call, and the next call starts the build
 * again.
 */
#include "device_nodes.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace desgen_test {

namespace {

void check(bool ok, std::string const &what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The mount point of the tmpfs, unmounted and removed when the process ends.
struct PrivateDevices {
    DeviceNodes nodes;
    PrivateDevices()
    {
        // Nothing mounted from here on reaches the machine's namespace.
        check(unshare(CLONE_NEWNS) == 0, "unshare(CLONE_NEWNS)");
        // Copied mounts keep their propagation, so where / is shared the tmpfs would still appear
        // outside the new namespace.
        check(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "mount --make-rprivate /");
        std::string pattern = (std::filesystem::temp_directory_path() / "desgen-devices-XXXXXX").string();
        // Fills in the X's in place, so pattern names the real folder only from here on.
        check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        nodes.folder = pattern;
        check(mount("tmpfs", pattern.c_str(), "tmpfs", MS_NOSUID, "size=64k,mode=0755") == 0, "mount tmpfs");
        nodes.null = pattern + "/null";
        nodes.full = pattern + "/full";
        check(mknod(nodes.null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0, "mknod null");
        check(mknod(nodes.full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0, "mknod full");
        nodes.stdout_link = pattern + "/stdout";
        nodes.fd_link = pattern + "/fd";
        // The process that opens the link resolves /proc/self, so a started program reaches its
        // own descriptors.
        check(symlink("/proc/self/fd/1", nodes.stdout_link.c_str()) == 0, "symlink stdout");
        check(symlink("/proc/self/fd", nodes.fd_link.c_str()) == 0, "symlink fd");
    }
    ~PrivateDevices()
    {
        // Must precede rmdir, which fails on a mount point; MNT_DETACH works even with files open
        // there.
        umount2(nodes.folder.c_str(), MNT_DETACH);
        rmdir(nodes.folder.c_str());
    }
};

} // namespace

DeviceNodes const &device_nodes()
{
    if (geteuid() != 0) {
        static DeviceNodes const machine = {"/dev", "/dev/null", "/dev/full", "/dev/stdout", "/dev/fd"};
        return machine;
    }
    static PrivateDevices const own;
    return own.nodes;
}

} // namespace desgen_test
