// Checks of the JSON report: every report against the schema the repository
// ships, by a real validator, and a report against the listing of its run.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vnxtest {

using Json = nlohmann::json;

// Validates each text against schema/varnoxel-report.schema.json in one run of
// the validator; what it says of the failures, empty when all are valid.
std::string SchemaProblems(const std::vector<std::string>& texts);

// The message lines of a report in the DOS text form as the JSON holds them:
// without bullet and indentation, in UTF-8, blank ones left out. In BIT mode the
// listing's lines, which have the message lines' form, are left out, and so is
// every separator line (the listing writes one per position).
std::vector<std::string> ReportMessages(const std::string& out, bool bitMode);

// The messages of the JSON, the separator lines left out in BIT mode.
std::vector<std::string> JsonMessages(const Json& report, bool bitMode);

// The offsets of the listing's lines of positions (agreeing or differing
// bytes), or in BIT mode the offsets whose eight bits are listed as agreeing.
std::set<int64_t> ListedOffsets(const std::string& out, bool bitMode);

// The offsets of the comparison's agreeing ranges.
std::set<int64_t> AgreeingOffsets(const Json& report);

// Two upper-case hexadecimal digits per byte.
std::string Hex(const std::string& bytes);

}  // namespace vnxtest
