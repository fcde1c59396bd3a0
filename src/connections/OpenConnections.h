// The connection table of "Get Open Connections": the engine's "NetComeGo: Open "
// lines of one server log counted per client address, and the storage file writer.
#pragma once

#include "output/SaveFile.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovra {

inline constexpr std::string_view kOpenConnectionMarker = "NetComeGo: Open ";

struct ConnectionRecord {
    std::uint32_t IPValue = 0;
    std::int32_t OpenCount = 0;
};

// The connection table of one run, with its index by address value.
class ConnectionTable {
  public:
    enum class Result { Ignored, Counted, Full };

    // Handles one line as read (with its line end).
    Result HandleLine(std::string_view line);

    int Count() const { return static_cast<int>(records_.size()); }
    const std::vector<ConnectionRecord>& Records() const { return records_; }
    // Orders the records by IPValue, compared unsigned.
    void Sort();

  private:
    std::vector<ConnectionRecord> records_;
    std::unordered_map<std::uint32_t, int> index_;
};

// The client address of a "NetComeGo: Open " line: the last blank-separated word of
// the line, up to its first ":".
std::string_view ConnectionAddress(std::string_view line);

inline constexpr std::string_view kStorageFileTitle = "Select the Storage file";
inline constexpr std::string_view kStorageFileFilter = "Log files (*.log)|*.LOG";
inline constexpr std::string_view kStorageFileExt = ".log";

// The bytes of the storage file (asked for as kStorageFileTitle, ".log" appended): one line
// "<address>:<count>" per record of the sorted table.
FileContent StorageFileContent(std::shared_ptr<const ConnectionTable> table);

} // namespace tovra
