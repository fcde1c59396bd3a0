// The libFuzzer entry of one target; ./fuzz builds it once per target with
// TOVRA_FUZZ_ENTRY naming the target's function.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovra::fuzz::TOVRA_FUZZ_ENTRY(data, size);
}
