// The null and full devices that the tests write to: nodes of their own,
// never the machine's.
#ifndef DESGEN_TESTS_DEVICE_NODES_H
#define DESGEN_TESTS_DEVICE_NODES_H

#include <string>

namespace desgen_test {

struct DeviceNodes {
    std::string folder;  // where they are, and nothing else
    std::string null;    // c 1 3
    std::string full;    // c 1 7
    std::string stdout_link;  // a link to /proc/self/fd/1, as /dev/stdout is
    std::string fd_link;      // a link to /proc/self/fd, as /dev/fd is
};

// As root, the nodes are made with mknod on a tmpfs of this test process's
// own, mounted in a mount namespace of its own whose mounts propagate to no
// other (so that a build folder mounted nodev does not matter, and a faulty
// program that replaces a node replaces only that one).  A runner that is
// not root can replace nothing in /dev, and is given /dev/null, /dev/full,
// /dev/stdout and /dev/fd.  Made at the first call; the test fails where they cannot be.
DeviceNodes const &device_nodes();

} // namespace desgen_test

#endif
