// The fixed capacities of the tables. They are limits on what is kept, not sizes to
// allocate: a table grows as it is filled and never past its capacity.
#pragma once

namespace tovra {

constexpr int kMaxLogFiles = 35000;
constexpr int kMaxPlayers = 35000;
constexpr int kNameSlots = 50;
constexpr int kMaxCheaters = 1000;
constexpr int kMaxImportedCheaters = 1000;
constexpr int kMaxPackages = 500;
constexpr int kMaxPackageSlots = 500; // pairs, or detail sets, of one package
constexpr int kMaxActors = 500;
constexpr int kMaxActorPairs = 500;
constexpr int kMaxKeybindEntries = 35000;
constexpr int kMaxBindings = 200;
constexpr int kMaxConnections = 35000;

} // namespace tovra
