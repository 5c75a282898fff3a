#pragma once

// A small tmpfs for file-system failure cases (a full disk, a read-only folder), unmounted when it
// goes. Mounting needs root; callers skip their case when `mounted` is false. Shared by the
// library's test programs; not part of any library.

#include <sys/mount.h>

#include <filesystem>

struct ScratchMount {
    std::filesystem::path point;
    bool mounted = false;
    ScratchMount(const std::filesystem::path& at, unsigned long flags, const char* options)
        : point(at) {
        std::filesystem::create_directory(point);
        mounted = mount("tmpfs", point.c_str(), "tmpfs", flags, options) == 0;
    }
    ~ScratchMount() {
        if (mounted) umount(point.c_str());
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
};
