// The target programs' names, as the build hands them to a test: one comma-separated list.
#pragma once

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> targetProgramList(const char* commaSeparated)
{
    std::vector<std::string> names;
    std::istringstream list(commaSeparated);
    for (std::string name; std::getline(list, name, ',');) {
        names.push_back(name);
    }
    return names;
}
