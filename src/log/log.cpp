/*
 * Builds the configured logger and makes it current, opening the file first so that a failure
 * returns before the current logger is touched.
 */
#include "log/log.h"

#include <filesystem>
#include <memory>
#include <string>

#include "log/rotating_file.h"

namespace logging {

comm::Error NewLoggerSugar(std::string_view service_name, std::string_view log_file,
                           std::int32_t level) {
  std::string path(log_file);
  if (path.empty()) path = (std::filesystem::temp_directory_path() / "zarn.log").string();
  auto [file, err] = RotatingFile::Open({.path = path});
  if (err) return comm::Error::Wrap(err, "log file");

  Logger::Options options{.field_key = "service_name", .field_value = std::string(service_name)};
  options.outputs.push_back(std::move(file));
  // Narrowing keeps the low 8 bits, so 255 counts as -1 just as -1 does. The level is used for
  // nothing else here and filters no entries.
  if (static_cast<std::int8_t>(level) == -1) options.outputs.push_back(StandardOutput());
  ReplaceLogger(std::make_shared<const Logger>(std::move(options)));
  return {};
}

}  // namespace logging
