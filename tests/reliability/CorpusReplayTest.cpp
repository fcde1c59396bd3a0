// Replays every stored input of every fuzz target, so that what the fuzzer once found
// stays fixed. The targets check their own invariants; a broken one fails the test
// with the input's name and the check.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovra {
namespace {} // namespace

namespace fuzz {
// The name of a target in the test's messages.
void PrintTo(const Target& target, std::ostream* out) {
    *out << target.Name;
}
} // namespace fuzz

namespace {

struct BrokenInvariant : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CorpusReplay : public ::testing::TestWithParam<fuzz::Target> {
  protected:
    void SetUp() override {
        fuzz::SetFailureHandler([](const std::string& message) { throw BrokenInvariant(message); });
    }
    void TearDown() override { fuzz::SetFailureHandler({}); }
};

TEST_P(CorpusReplay, EveryStoredInputKeepsTheInvariants) {
    const fuzz::Target& target = GetParam();
    const std::filesystem::path folder =
        std::filesystem::path(TOVRA_FUZZ_CORPUS_DIR) / std::string(target.Name);
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    EXPECT_FALSE(inputs.empty()) << "no stored inputs in " << folder;
    for (const auto& path : inputs) {
        const std::string bytes = fuzz::ReadBytes(path.string());
        try {
            target.Run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        } catch (const BrokenInvariant& broken) {
            ADD_FAILURE() << path.filename().string() << ": " << broken.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusReplay, ::testing::ValuesIn(fuzz::Targets()),
                         [](const ::testing::TestParamInfo<fuzz::Target>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
} // namespace tovra
