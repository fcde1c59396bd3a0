// The unknown-package report.
#include "reports/Reports.h"
