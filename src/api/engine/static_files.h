#pragma once
// Files of a folder served under a URL prefix, for GET and HEAD: the content type by the
// file's extension, Last-Modified with If-Modified-Since, a folder's index.html for the folder
// itself, and no listings. The request path is cleaned before it meets the file system, so
// "..", encoded or not, never leads out of the folder, and only files whose real path lies in
// the folder are served: a link that leads out of it is not found. A file is streamed from
// the file as the client takes it, never read whole into memory.
#include <string>
#include <string_view>

#include "api/engine/engine.h"

namespace api {

void ServeStatic(Engine& engine, std::string_view url_prefix, std::string folder);

// The content type for a file name, by its extension; application/octet-stream when unknown.
std::string_view ContentTypeFor(std::string_view file_name);

}  // namespace api
