#include "api/engine/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "api/engine/url.h"

namespace api {
namespace {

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

// The real path of `path`, every link resolved; no value when it does not exist.
std::optional<std::string> RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string out(real);
  std::free(real);
  return out;
}

// Whether the real path `path` lies below the real folder `root`.
bool IsBelow(std::string_view path, std::string_view root) {
  if (root.back() != '/') {
    if (path.size() <= root.size() || path[root.size()] != '/') return false;
  }
  return path.size() > root.size() && path.substr(0, root.size()) == root;
}

// The real path of the file the request names, when it lies inside the folder (a link that
// leads out of it, or a folder's index.html that does, gives no value); a folder stands for
// its index.html.
std::optional<std::string> FileInside(const std::string& folder, const std::string& requested) {
  const std::optional<std::string> root = RealPath(folder);
  if (!root) return std::nullopt;
  std::optional<std::string> real = RealPath(*root + CleanPath(requested));
  struct stat info {};
  if (real && ::stat(real->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    real = RealPath(*real + "/index.html");
  }
  if (!real || !IsBelow(*real, *root)) return std::nullopt;
  return real;
}

// A regular file, opened; no value for anything else. Opened without blocking so that a FIFO
// cannot hold the request, and without following a link put in the file's place since its
// path was resolved; then checked on the open descriptor.
std::optional<FileBody> OpenRegular(const std::string& real_path, struct stat& info) {
  const int fd = ::open(real_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return FileBody(fd, static_cast<std::uint64_t>(info.st_size));
}

void NotFound(Context& c) { WriteStatusText(c, 404, "404 page not found"); }

void ServeFile(Context& c, const std::string& folder) {
  const std::string requested = c.Param("filepath");
  // A NUL byte would cut the name short in the system call.
  if (requested.find('\0') != std::string::npos) return NotFound(c);
  const std::optional<std::string> path = FileInside(folder, requested);
  if (!path) return NotFound(c);
  struct stat info {};
  std::optional<FileBody> file = OpenRegular(*path, info);
  if (!file) return NotFound(c);

  const std::time_t modified = info.st_mtime;
  c.SetHeader("Last-Modified", HttpDate(modified));
  if (const auto since = ParseHttpDate(c.Header("If-Modified-Since"));
      since && modified <= *since) {
    c.Status(304);
    return;
  }
  c.File(200, ContentTypeFor(*path), std::move(*file));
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
