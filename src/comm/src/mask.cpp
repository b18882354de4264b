#include "comm/mask.h"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "comm/c_handle.h"
#include "driver_log_quiet.h"

namespace comm {
namespace {

constexpr std::string_view kMask = "xxxxx";

// Where the user-info of `url` begins: after "://", or at the start when there is no scheme
// (the NATS client accepts "user:pass@host").
std::size_t UserinfoBegin(std::string_view url) {
  const auto sep = url.find("://");
  return sep == std::string_view::npos ? 0 : sep + 3;
}

// The part of a user-info [begin, at) that is secret: after the first ":", or all of it.
struct Secret {
  std::size_t begin = 0;
  std::size_t end = 0;  // the "@" that ends the user-info
};

Secret SecretOf(std::string_view url, std::size_t begin, std::size_t at, bool whole_without_password) {
  const std::string_view userinfo = url.substr(begin, at - begin);
  const auto colon = userinfo.find(':');
  const bool has_password = colon != std::string_view::npos && colon + 1 < userinfo.size();
  if (colon == std::string_view::npos || (whole_without_password && !has_password)) {
    return {begin, at};
  }
  return {begin + colon + 1, at};
}

std::string WithMasked(std::string_view url, const Secret& s) {
  std::string out(url.substr(0, s.begin));
  out.append(kMask).append(url.substr(s.end));
  return out;
}

// How the MongoDB driver reads a connection string, as far as masking needs to know.
struct DriverReading {
  bool parsed = false;
  std::optional<std::string> password;
  std::string rest;  // database, options and credentials other than the password
};

std::string JsonOf(const bson_t* doc) {
  if (doc == nullptr) return "none";
  char* text = bson_as_canonical_extended_json(doc, nullptr);
  std::string out = text != nullptr ? text : "";
  bson_free(text);
  return out;
}

DriverReading ReadWithDriver(std::string_view uri) {
  const QuietDriverLog quiet;
  mongoc_init();  // once per process; later calls do nothing
  bson_error_t error;
  const std::unique_ptr<mongoc_uri_t, CDeleter<mongoc_uri_destroy>> parsed(
      mongoc_uri_new_with_error(std::string(uri).c_str(), &error));
  if (!parsed) return {};
  DriverReading r;
  r.parsed = true;
  if (const char* password = mongoc_uri_get_password(parsed.get())) r.password = password;
  const char* database = mongoc_uri_get_database(parsed.get());
  r.rest = std::string(database != nullptr ? database : "<none>") + "|" +
           JsonOf(mongoc_uri_get_options(parsed.get())) + "|" +
           JsonOf(mongoc_uri_get_credentials(parsed.get()));
  return r;
}

// The secret part of a MongoDB connection string; none when the driver reads no password.
std::optional<Secret> MongoSecretOf(std::string_view uri) {
  const std::size_t begin = UserinfoBegin(uri);
  const DriverReading original = ReadWithDriver(uri);
  if (original.parsed && !original.password) return std::nullopt;
  std::size_t at = uri.rfind('@');
  if (at == std::string_view::npos || at < begin) return std::nullopt;
  if (original.parsed) {
    // The driver ends the user-info at its first "@". A later "@" belongs to the password
    // when masking up to it leaves the string reading the same to the driver (the text in
    // between is then a host list made of the password's tail); one in the query or the
    // database name does not.
    const std::size_t first = uri.find('@', begin);
    for (; at > first; at = uri.rfind('@', at - 1)) {
      const DriverReading masked = ReadWithDriver(WithMasked(uri, SecretOf(uri, begin, at, false)));
      if (masked.parsed && masked.password == kMask && masked.rest == original.rest) break;
    }
  }
  return SecretOf(uri, begin, at, false);
}

struct SecretTexts {
  std::mutex mu;
  std::vector<std::string> texts;  // guarded by mu: lower case, longest first
};

SecretTexts& Remembered() {
  static SecretTexts* secrets = new SecretTexts();  // never destroyed: driver threads log late
  return *secrets;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string MaskUrlPassword(std::string_view url) {
  const std::size_t begin = UserinfoBegin(url);
  const auto at = url.rfind('@');
  if (at == std::string_view::npos || at < begin) return std::string(url);
  const std::string_view userinfo = url.substr(begin, at - begin);
  if (userinfo.empty() || userinfo == ":") return std::string(url);  // nothing to hide
  return WithMasked(url, SecretOf(url, begin, at, true));
}

std::string MaskMongoUri(std::string_view uri) {
  const std::optional<Secret> secret = MongoSecretOf(uri);
  return secret ? WithMasked(uri, *secret) : std::string(uri);
}

void RememberMongoSecrets(std::string_view uri) {
  const std::optional<Secret> secret = MongoSecretOf(uri);
  if (!secret || secret->begin == secret->end) return;
  const std::string whole = Lower(uri.substr(secret->begin, secret->end - secret->begin));
  std::vector<std::string> found = {whole};
  // The driver names hosts, and a password's tail after an unescaped "@" became hosts.
  for (std::size_t from = whole.find('@'); from != std::string::npos;) {
    const std::size_t next = whole.find_first_of("@,", from + 1);
    found.push_back(whole.substr(from + 1, next == std::string::npos ? next : next - from - 1));
    from = next;
  }
  SecretTexts& r = Remembered();
  std::lock_guard<std::mutex> lock(r.mu);
  for (std::string& text : found) {
    if (!text.empty() && std::find(r.texts.begin(), r.texts.end(), text) == r.texts.end()) {
      r.texts.push_back(std::move(text));
    }
  }
  std::stable_sort(r.texts.begin(), r.texts.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string MaskMongoSecrets(std::string_view text) {
  std::string out(text);
  SecretTexts& r = Remembered();
  std::lock_guard<std::mutex> lock(r.mu);
  for (const std::string& secret : r.texts) {
    std::string lower = Lower(out);
    for (std::size_t at = lower.find(secret); at != std::string::npos;
         at = lower.find(secret, at + kMask.size())) {
      out.replace(at, secret.size(), kMask);
      lower.replace(at, secret.size(), kMask);
    }
  }
  return out;
}

}  // namespace comm
