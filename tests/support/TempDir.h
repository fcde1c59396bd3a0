// A temporary directory for a test, removed with everything in it afterwards, and
// small file helpers.
#pragma once

#include <string>
#include <string_view>

namespace tovra::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory's path, ending with "/".
    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + std::string(name); }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// Names of the entries of a directory, sorted, without "." and "..".
std::string ListNames(const std::string& directory);

} // namespace tovra::testing
