#include "api/engine/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <optional>

#include "api/engine/url.h"

namespace api {
namespace {

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string HttpDate(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return std::string(buf, n);
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  std::tm utc{};
  const std::string s(text);
  const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return timegm(&utc);
}

struct OpenFile {
  int fd;
  struct stat info;
};

// A regular file below the folder, opened; no value for anything else. Opened without
// blocking so that a FIFO cannot hold the request, then checked on the open descriptor.
std::optional<OpenFile> OpenRegular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return OpenFile{fd, info};
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> ReadAll(int fd, std::size_t size) {
  std::string content(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, content.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return content;
}

void NotFound(Context& c) { WriteStatusText(c, 404, "404 page not found"); }

void ServeFile(Context& c, const std::string& folder) {
  const std::string requested = c.Param("filepath");
  // A NUL byte would cut the name short in the system call.
  if (requested.find('\0') != std::string::npos) return NotFound(c);
  std::string path = folder + CleanPath(requested);
  if (IsFolder(path)) path += path.back() == '/' ? "index.html" : "/index.html";
  const std::optional<OpenFile> file = OpenRegular(path);
  if (!file) return NotFound(c);
  const FdCloser closer{file->fd};

  const std::time_t modified = file->info.st_mtime;
  c.SetHeader("Last-Modified", HttpDate(modified));
  if (const auto since = ParseHttpDate(c.Header("If-Modified-Since"));
      since && modified <= *since) {
    c.Status(304);
    return;
  }
  const auto size = static_cast<std::size_t>(file->info.st_size);
  if (c.request().method() == http::verb::head) {
    c.SetHeader("Content-Type", ContentTypeFor(path));
    c.response().content_length(size);
    return;
  }
  std::optional<std::string> content = ReadAll(file->fd, size);
  if (!content) return WriteStatusText(c, 500, "500 Internal Server Error");
  c.Data(200, ContentTypeFor(path), std::move(*content));
}

}  // namespace

std::string_view ContentTypeFor(std::string_view file_name) {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Entry kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".yaml", "application/yaml"},
      {".yml", "application/yaml"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".pdf", "application/pdf"},
      {".wasm", "application/wasm"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".mp3", "audio/mpeg"},
      {".glb", "model/gltf-binary"},
      {".gltf", "model/gltf+json"},
      {".zip", "application/zip"},
  };
  const std::size_t slash = file_name.rfind('/');
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension(file_name.substr(dot));
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const Entry& entry : kTypes) {
    if (entry.extension == extension) return entry.type;
  }
  return "application/octet-stream";
}

void ServeStatic(Engine& engine, std::string_view url_prefix, std::string folder) {
  const std::string route = JoinPaths(url_prefix, "/*filepath");
  HandlerFunc handler = [folder = std::move(folder)](Context& c) { ServeFile(c, folder); };
  engine.Handle("GET", route, {handler});
  engine.Handle("HEAD", route, {handler});
}

}  // namespace api
