/*
 * Ties the JSON report to the shared handling of account files: one constant describes the file
 * and its writer, and the functions forward to that handling.
 */
#include "report/json_file.h"

#include "report/account_file.h"
#include "report/json_report.h"

namespace {

const report::AccountFileKind JsonFile{idJSON, "JSON", &Settings::JsonFileName, true, report::WriteJsonReportText};

}  // namespace

void TakeJsonReport(const Text& version) { report::TakeAccountFile(JsonFile, version); }

bool JsonReportWanted() { return report::AccountFileWanted(idJSON); }

void CheckJsonFile() { report::CheckAccountFile(idJSON); }
