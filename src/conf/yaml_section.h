#pragma once
// Reads a YAML mapping into record fields the way the configuration file is meant to be read:
// keys match field names without regard to letter case (the last of several spellings wins),
// absent keys and null values leave a field as it is, unknown keys are ignored, and values
// convert leniently (a quoted number or a boolean into an integer, a number into a text).
// A value that does not convert is an error naming its key ("Jwt.TimeoutHour: cannot convert
// \"soon\" to int64"); decoding goes on, so that every such error is reported at once.
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace conf {

class YamlSection {
 public:
  // `node` should be a mapping (or null: nothing to read); `path` is the dotted name of the
  // section, empty for the whole document. Errors are appended to `errors`.
  YamlSection(const YAML::Node& node, std::string path, std::vector<std::string>& errors);

  void Field(std::string_view name, std::string& out);
  void Field(std::string_view name, std::int32_t& out);
  void Field(std::string_view name, std::int64_t& out);

  // Reads the mapping under `name` with `decode(YamlSection&)`.
  template <typename Decode>
  void Section(std::string_view name, Decode&& decode) {
    YamlSection section(Lookup(name), KeyPath(name), errors_);
    decode(section);
  }

 private:
  YAML::Node Lookup(std::string_view name) const;  // an undefined node when absent
  std::string KeyPath(std::string_view name) const;
  template <typename Int>
  void IntegerField(std::string_view name, std::string_view type, Int& out);
  // The error for a value that is not of the wanted kind: "Key: cannot convert ... to type".
  void ConversionError(const std::string& key, const YAML::Node& value, std::string_view type);

  YAML::Node node_;
  std::string path_;
  std::vector<std::string>& errors_;
};

}  // namespace conf
