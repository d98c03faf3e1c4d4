// What the tests read in a page the program wrote (PAGE): the state of every
// cell of its map, and anything in it that would reach outside the file.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vnxtest {

// data-state of each map cell, by data-offset.
std::map<int, std::string> CellStates(const std::string& page);
// The number of cells, counted by their data-offset attribute.
size_t CellCount(const std::string& page);

// Every piece of the page that would load something from outside it or run
// something other than its own inline script: an address ("://"), an element
// that loads (img, link, iframe, ...), an attribute that names a resource
// (src, href, ...), a script with attributes, url() or @import in the style.
std::vector<std::string> OutsideReferences(const std::string& page);

}  // namespace vnxtest
