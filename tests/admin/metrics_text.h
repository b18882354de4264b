#pragma once
// Samples of the Prometheus text format by their series ("name{label=\"v\",...}"), with the
// labels as written; comment lines are left out.
#include <map>
#include <sstream>
#include <string>

namespace admintest {

inline std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.rfind(' ');
    out[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return out;
}

}  // namespace admintest
