#pragma once
// Reading log output back: one JSON object per line, keys in the order written.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testlog {

// The lines of `text` that hold JSON objects; other lines (plain diagnostics) are skipped.
inline std::vector<boost::json::object> LogEntries(const std::string& text) {
  std::vector<boost::json::object> entries;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() != '{') continue;
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(line, ec);
    EXPECT_FALSE(ec) << "not JSON: " << line;
    if (!ec && v.is_object()) entries.push_back(v.as_object());
  }
  return entries;
}

inline std::vector<std::string> Keys(const boost::json::object& entry) {
  std::vector<std::string> keys;
  for (const auto& member : entry) keys.emplace_back(member.key());
  return keys;
}

inline std::string Field(const boost::json::object& entry, const char* key) {
  const auto* v = entry.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testlog
