// The parts of the file services that are the same on every port.
#include "platform/FileServices.h"

namespace tovra {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        // The handle's own descriptor is closed before it takes other's; the self check keeps it
        // from closing the descriptor it would then keep.
        Close();
        fd_ = other.Release();
    }
    return *this;
}

int FileHandle::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

MappedRange::MappedRange(MappedRange&& other) noexcept
    : data_(other.data_), size_(other.size_), base_(other.base_), baseSize_(other.baseSize_) {
    // Clearing other's pointers leaves the mapping with one owner, and other then reads as
    // invalid.
    other.data_ = nullptr;
    other.base_ = nullptr;
}

MappedRange& MappedRange::operator=(MappedRange&& other) noexcept {
    if (this != &other) {
        Reset();
        data_ = other.data_;
        size_ = other.size_;
        base_ = other.base_;
        baseSize_ = other.baseSize_;
        other.data_ = nullptr;
        other.base_ = nullptr;
    }
    return *this;
}

std::string NameBeside(const std::string& path, std::string_view tag) {
    std::string name = path;
    // "out.log" with tag "tmp" gives "out.log.tmp-" followed by six random characters, in the same
    // directory as path.
    name += '.';
    name += tag;
    name += '-';
    name += RandomSuffix();
    return name;
}

} // namespace tovra
