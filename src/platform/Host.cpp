#include "platform/Host.h"

#include <algorithm>

namespace tovra {

void ProgressBarState::SetRange(int minimum, int maximum) {
    Min = minimum;
    Max = maximum;
    Position = std::clamp(Position, Min, std::max(Min, Max));
}

void ProgressBarState::SetPosition(int position) {
    Position = std::clamp(position, Min, std::max(Min, Max));
}

void ProgressBarState::StepIt() {
    SetPosition(Position + Step);
}

} // namespace tovra
