#include "report/page_file.h"

#include "report/account_file.h"
#include "report/html_page.h"

namespace {

// The page is small (a cell per signature position): written in one piece.
void WritePageText(const report::RunAccount& account, const std::function<void(std::string_view)>& write) {
  write(report::HtmlPageText(account));
}

const report::AccountFileKind PageFile{idPAGE, "page", &Settings::PageFileName, false, WritePageText};

}  // namespace

void TakePage(const Text& version) { report::TakeAccountFile(PageFile, version); }

bool PageWanted() { return report::AccountFileWanted(idPAGE); }

void CheckPageFile() { report::CheckAccountFile(idPAGE); }
