// The JSON form of a run's account: one object, UTF-8, ending in a line end.
// Its fields are described by schema/varnoxel-report.schema.json and the manual.
#pragma once

#include <functional>
#include <string_view>

#include "report/run_account.h"

namespace report {

// Hands the report's text to `write` piece by piece: the agreeing ranges,
// which may run into millions, are written as they are read from the account,
// never held as text or objects all at once.
void WriteJsonReportText(const RunAccount& account, const std::function<void(std::string_view)>& write);

}  // namespace report
