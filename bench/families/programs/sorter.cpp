// Sorts the lines of standard input, numbers by value.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

// Reads every line before printing, since the last may sort first.
int main()
{
    std::vector<std::string> lines;
    for (std::string line; std::getline(std::cin, line);) lines.push_back(line);
    std::stable_sort(lines.begin(), lines.end(), [](const std::string &a, const std::string &b) {
        // Between lines that start with digits the shorter goes first: "9" before "10", which
        // plain text order would reverse.
        if (a.size() != b.size() && !a.empty() && !b.empty() && isdigit(a[0]) && isdigit(b[0]))
            return a.size() < b.size();
        return a < b;
    });
    for (const auto &line : lines) std::cout << line << '\n';
}
