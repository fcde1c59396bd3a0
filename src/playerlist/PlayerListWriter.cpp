// The player list writer and its sort.
#include "playerlist/PlayerListWriter.h"
