/*
 * Lists the process's descriptors from /proc/self/fd and marks close-on-exec those opened since an
 * earlier listing.
 */
#include "platform/Descriptors.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>

std::vector<int> OpenDescriptors() {
    std::vector<int> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return out;
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips '.', '..' and the listing's own descriptor, which closedir releases.
        if (end == e->d_name || *end || fd == own) continue;
        out.push_back(int(fd));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

void CloseOnExecSince(const std::vector<int>& before) {
    for (const int fd : OpenDescriptors()) {
        // The binary search needs before to be sorted, as OpenDescriptors returns it.
        if (std::binary_search(before.begin(), before.end(), fd)) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}
