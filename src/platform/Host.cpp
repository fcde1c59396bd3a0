/*
 * Keeps ProgressState's position within its range whenever the range, the position or the step
 * changes.
 */
#include "platform/Host.h"

#include <algorithm>

namespace tovra {

void ProgressState::SetRange(int minimum, int maximum) {
    Min = minimum;
    Max = maximum;
    // A reversed range, say 10..5, pins Position at 10.
    Position = std::clamp(Position, Min, std::max(Min, Max));
}

void ProgressState::SetPosition(int position) {
    Position = std::clamp(position, Min, std::max(Min, Max));
}

void ProgressState::StepIt() {
    SetPosition(Position + Step);
}

} // namespace tovra
