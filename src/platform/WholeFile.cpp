/*
 * Reads a file whole in 64 KiB blocks, appending each block to bytes until a read returns nothing.
 * On a failed open or read, or when the total would pass maxBytes, bytes is left empty.
 */
#include "platform/WholeFile.h"

#include "platform/FileServices.h"

namespace tovra {

ReadWhole ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                        int* error) {
    bytes.clear();
    int failure = 0;
    FileHandle handle = OpenForReading(path, &failure);
    if (!handle.IsValid()) {
        if (error != nullptr) {
            *error = failure;
        }
        return ReadWhole::Failed;
    }
    std::string buffer(1 << 16, '\0');
    for (;;) {
        const long long got = ReadFromFile(handle.Get(), buffer.data(), buffer.size(), &failure);
        if (got < 0) {
            if (error != nullptr) {
                *error = failure;
            }
            bytes.clear();
            return ReadWhole::Failed;
        }
        if (got == 0) {
            return ReadWhole::Read;
        }
        // Checked before appending, so a file of exactly maxBytes is read, and one byte more gives
        // TooLarge without holding the excess.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            bytes.clear();
            return ReadWhole::TooLarge;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

} // namespace tovra
