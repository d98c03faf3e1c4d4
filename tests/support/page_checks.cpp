/*
 * Reads the page as plain text with regular expressions and searches, without building a document
 * tree. CellStates and CellCount look at the same cells in two ways, one strict and one loose, so
 * that a test can compare them. OutsideReferences gathers readable findings, and an empty list
 * means that none of its checks matched.
 */
#include "support/page_checks.h"

#include <regex>
#include <set>

namespace vnxtest {

std::map<int, std::string> CellStates(const std::string& page) {
  // The two attributes must stand next to each other in this order, with one space between. A cell
  // written otherwise is missing here but still counted by CellCount, as is a second cell with the
  // same offset.
  static const std::regex cell(R"re(data-offset="(\d+)" data-state="([a-z-]+)")re");
  std::map<int, std::string> states;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), cell); it != std::sregex_iterator(); ++it) {
    states[std::stoi((*it)[1])] = (*it)[2];
  }
  return states;
}

size_t CellCount(const std::string& page) {
  size_t count = 0;
  for (size_t at = page.find("data-offset="); at != std::string::npos; at = page.find("data-offset=", at + 1)) ++count;
  return count;
}

std::vector<std::string> OutsideReferences(const std::string& page) {
  // A list of what is allowed: an element not named here is reported, even a harmless one, so new
  // markup in the page needs an entry.
  static const std::set<std::string> elements = {"html", "head", "meta", "title", "style", "body", "header",
                                                 "section", "h1", "h2", "h3", "p", "b", "table", "tr", "th",
                                                 "td", "ul", "li", "code", "pre", "div", "button", "script"};
  static const std::set<std::string> loading = {"src", "href", "srcset", "action", "formaction", "data", "poster",
                                                "background", "xlink:href", "ping", "manifest"};
  std::vector<std::string> found;
  if (page.find("://") != std::string::npos) found.push_back("an address (://)");
  if (page.find("url(") != std::string::npos) found.push_back("url( in the style");
  if (page.find("@import") != std::string::npos) found.push_back("@import in the style");
  static const std::regex tag(R"(<([a-zA-Z][a-zA-Z0-9]*)([^>]*)>)");
  // The hyphen belongs to the name, so data-offset is read whole and is not mistaken for the
  // loading attribute data.
  static const std::regex attribute(R"(([a-zA-Z:-]+)\s*=)");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    // A named copy, because the inner iterator keeps pointing into this string while it runs.
    std::string attributes = (*it)[2];
    if (elements.count(name) == 0) found.push_back("element <" + name + ">");
    if (name == "script" && !attributes.empty()) found.push_back("a script with attributes: " + attributes);
    // Attribute values never hold "=" unescaped in the page's own markup, and
    // the tests name no file with one.
    for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute); a != std::sregex_iterator();
         ++a) {
      if (loading.count((*a)[1]) != 0) found.push_back("attribute " + std::string((*a)[1]) + " of <" + name + ">");
    }
  }
  return found;
}

}  // namespace vnxtest
