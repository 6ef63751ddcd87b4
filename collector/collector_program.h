// Start of the collector program: the batch mode, or the window.
#pragma once

#include <string>
#include <vector>

namespace collector {

// Runs the program with its arguments (without the program name); gives the exit code.
int RunCollector(const std::vector<std::string>& arguments);

}  // namespace collector
