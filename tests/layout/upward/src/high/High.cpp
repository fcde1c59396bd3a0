#include "high/High.h"

#include <sqlite3.h>
