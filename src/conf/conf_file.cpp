/*
 * Loads the configuration in steps that each stop at the first failure: read the file whole, parse
 * it, decode it, then set up logging and apply the environment. AppConfig is assigned last, so a
 * failed load leaves it as it was.
 */
#include "conf/conf_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "comm/mask.h"
#include "comm/print.h"
#include "conf/app_conf_yaml.h"
#include "log/log.h"

namespace conf {

std::shared_ptr<const AppConf> AppConfig;

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

comm::Error ErrnoError(const char* op, const std::string& path) {
  return comm::Error(std::string(op) + " " + path + ": " + std::generic_category().message(errno));
}

}  // namespace

std::pair<AppConf, comm::Error> LoadConfFile(const std::string& path) {
  errno = 0;
  const File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    // Built before logging, which may itself change errno.
    comm::Error err = ErrnoError("open", path);
    logging::Errorf("can not open file:%s", path);
    return {AppConf{}, err};
  }
  std::string content;
  char buffer[8192];
  // fread returns 0 at end of file and on error alike; ferror below tells them apart.
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get()))
    content.append(buffer, n);
  if (std::ferror(file.get())) return {AppConf{}, ErrnoError("read", path)};

  YAML::Node document;
  try {
    document = YAML::Load(content);
  } catch (const YAML::Exception& e) {
    return {AppConf{}, comm::Error(e.what())};
  }
  AppConf record;
  comm::Error err = DecodeAppConf(document, record);
  return {std::move(record), err};
}

std::pair<std::shared_ptr<const AppConf>, comm::Error> NewAppConf(const std::string& path) {
  auto [record, err] = LoadConfFile(path);
  if (err) return {nullptr, err};
  if (comm::Error log_err =
          logging::NewLoggerSugar(record.Log.ServiceName, record.Log.FileName, record.Log.Level)) {
    return {nullptr, log_err};
  }
  const char* nats = std::getenv("NATS");
  // An unset and an empty variable are treated alike: the file's Url stays.
  const std::string nats_env = nats != nullptr ? nats : "";
  if (!nats_env.empty()) record.Nats.Url = nats_env;
  comm::Println("Env NATS=>", comm::MaskUrlPassword(nats_env));

  // Moves the record, so every change to it must come before this line.
  auto loaded = std::make_shared<const AppConf>(std::move(record));
  AppConfig = loaded;
  return {loaded, {}};
}

}  // namespace conf
