// The JSON form of a run's account: one object, UTF-8, ending in a line end.
// Its fields are described by schema/varnoxel-report.schema.json and the manual.
#pragma once

#include <string>

#include "report/run_account.h"

namespace report {

std::string JsonReportText(const RunAccount& account);

}  // namespace report
