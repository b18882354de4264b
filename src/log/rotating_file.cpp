/*
 * Appends log entries to one file and moves that file aside when the next entry would push it past
 * the size limit. Open makes the folder and the file and starts the byte count from what is
 * already there. Write then checks the count, calls Rotate when needed, and appends, all under one
 * mutex. Rotate closes, renames and reopens the file, then has RemoveOldBackups prune by the times
 * that BackupName put into the names. Those names are the sole record of age, so TimeText and
 * ParseTimeText must stay exact inverses.
 */
#include "log/rotating_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

namespace logging {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using Millis = std::chrono::milliseconds;

constexpr std::size_t kTimeTextSize = 23;  // "2006-01-02T15-04-05.000"

std::string ErrnoText() { return std::generic_category().message(errno); }

int OpenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

std::string TimeText(Clock::time_point when) {
  // Rounding down, not towards zero, keeps `ms - day` between 0 and 24 hours even for times before
  // 1970.
  const auto ms = std::chrono::floor<Millis>(when);
  const auto day = std::chrono::floor<std::chrono::days>(ms);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{ms - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d-%02d-%02d.%03d",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                static_cast<int>(hms.subseconds().count()));
  return text;
}

// The time in an old file's name; none when the text is not one that TimeText makes.
std::optional<Clock::time_point> ParseTimeText(std::string_view text) {
  if (text.size() != kTimeTextSize) return std::nullopt;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d.%3d", &y, &mo, &d, &h, &mi, &s, &ms) !=
      7) {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(y),
                                        std::chrono::month(static_cast<unsigned>(mo)),
                                        std::chrono::day(static_cast<unsigned>(d))};
  // Month 13 or 30 February stops here, before the conversion to days.
  if (!ymd.ok()) return std::nullopt;
  // Hours, minutes and seconds have no range check of their own: hour 25 carries into the next day
  // as 01, so the text made from `when` differs and is refused below.
  const Clock::time_point when = std::chrono::sys_days(ymd) + std::chrono::hours(h) +
                                 std::chrono::minutes(mi) + std::chrono::seconds(s) + Millis(ms);
  // Rejects texts that scanf accepts loosely (" 1", "+1").
  if (TimeText(when) != text) return std::nullopt;
  return when;
}

}  // namespace

std::string RotatingFile::BackupName(const fs::path& path, Clock::time_point when) {
  fs::path backup = path;
  // Only the last extension counts: "logs/app.log" becomes "logs/app-<time>.log", and a name
  // without one simply ends with the time.
  backup.replace_filename(path.stem().string() + "-" + TimeText(when) + path.extension().string());
  return backup.string();
}

std::pair<std::unique_ptr<RotatingFile>, comm::Error> RotatingFile::Open(Options options) {
  const fs::path dir = fs::path(options.path).parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
      return {nullptr,
              comm::Error("can not create log folder " + dir.string() + ": " + ec.message())};
  }
  const int fd = OpenForAppend(options.path);
  if (fd < 0) return {nullptr, comm::Error("open " + options.path + ": " + ErrnoText())};
  // A restart continues an existing file, so its present length has to count towards the limit.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    comm::Error err("stat " + options.path + ": " + ErrnoText());
    ::close(fd);
    return {nullptr, err};
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  return {std::unique_ptr<RotatingFile>(new RotatingFile(std::move(options), fd, size)),
          comm::Error()};
}

RotatingFile::RotatingFile(Options options, int fd, std::uint64_t size)
    : options_(std::move(options)), fd_(fd), size_(size) {}

RotatingFile::~RotatingFile() {
  if (fd_ >= 0) ::close(fd_);
}

comm::Error RotatingFile::Write(std::string_view entry) {
  std::lock_guard lock(mutex_);
  // With max_size 100 and 90 bytes in the file, an entry of 10 still fits, while one of 11 rotates
  // first. An error from the rotation does not stop the entry as long as a file is open; it is
  // returned after the write, so an error here does not have to mean a lost entry.
  comm::Error rotate_err;
  // An entry larger than the limit still gets written, alone in a fresh file.
  if (fd_ < 0 || (size_ > 0 && size_ + entry.size() > options_.max_size)) rotate_err = Rotate();
  if (fd_ < 0) return rotate_err;
  if (comm::Error err = WriteAll(fd_, entry)) return comm::Error::Wrap(err, options_.path);
  size_ += entry.size();
  return rotate_err;
}

comm::Error RotatingFile::Rotate() {
  comm::Error err;
  if (fd_ >= 0) {
    ::close(fd_);
    // If the reopening below fails, this stays -1 and the next Write calls Rotate again, which
    // then skips the move and only tries to open.
    fd_ = -1;
    // Two moves within one millisecond must not overwrite the first old file.
    auto when = Clock::now();
    std::string backup = BackupName(options_.path, when);
    while (fs::exists(backup)) {
      when += Millis(1);
      backup = BackupName(options_.path, when);
    }
    if (std::rename(options_.path.c_str(), backup.c_str()) != 0) {
      // Keep appending to the full file rather than lose entries.
      err = comm::Error("rename " + options_.path + " to " + backup + ": " + ErrnoText());
    }
  }
  fd_ = OpenForAppend(options_.path);
  if (fd_ < 0) return comm::Error("open " + options_.path + ": " + ErrnoText());
  struct stat st {};
  // After a failed rename this is still the old, full file, so its real length is needed: it keeps
  // the next Write trying to rotate.
  size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  RemoveOldBackups();
  return err;
}

void RotatingFile::RemoveOldBackups() {
  const fs::path path(options_.path);
  const std::string prefix = path.stem().string() + "-";
  const std::string ext = path.extension().string();
  fs::path dir = path.parent_path();
  // A bare file name has no parent path, and an empty path cannot be listed.
  if (dir.empty()) dir = ".";

  struct Backup {
    fs::path path;
    Clock::time_point when;
  };
  std::vector<Backup> backups;
  // A folder that cannot be opened gives an empty loop, and nothing is removed.
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(dir, ec)) {
    const std::string name = item.path().filename().string();
    // The exact length keeps "app-error-<time>.log" from passing as an old file of "app.log", and
    // guarantees that the time text below lies within the name.
    if (name.size() != prefix.size() + kTimeTextSize + ext.size() || !name.starts_with(prefix) ||
        !name.ends_with(ext) || !item.is_regular_file(ec)) {
      continue;
    }
    if (auto when = ParseTimeText(std::string_view(name).substr(prefix.size(), kTimeTextSize))) {
      backups.push_back({item.path(), *when});
    }
  }
  // Newest first, so the index of a file is the number of newer ones: with max_backups 30, indexes
  // 0 to 29 stay unless they are past the cutoff.
  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.when > b.when; });
  const auto cutoff = Clock::now() - options_.max_age;
  for (std::size_t i = 0; i < backups.size(); ++i) {
    // A file that cannot be removed now is tried again at the next rotation.
    if (i >= options_.max_backups || backups[i].when < cutoff) fs::remove(backups[i].path, ec);
  }
}

}  // namespace logging
