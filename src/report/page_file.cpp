#include "report/page_file.h"

#include "report/account_file.h"
#include "report/html_page.h"

namespace {

const report::AccountFileKind PageFile{idPAGE, "page", &Settings::PageFileName, false, report::HtmlPageText};

}  // namespace

void TakePage(const Text& version) { report::TakeAccountFile(PageFile, version); }

bool PageWanted() { return report::AccountFileWanted(idPAGE); }

void CheckPageFile() { report::CheckAccountFile(idPAGE); }
