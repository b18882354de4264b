/*
 * Decides which subjects and names a caller may use on the remote bus, returning an empty error
 * for those allowed and a reason to show the caller otherwise.
 */
#include "remote_subjects.h"

#include <string>

#include "comm/stream_topic.h"

namespace pack_proxy {
namespace {

bool IsSpaceOrControl(char c) {
  // Without the cast, bytes from 0x80 up could be negative and count as control characters; with
  // it, UTF-8 text passes.
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' || u == 0x7F;
}

// Stricter than a subject token: JetStream puts stream and consumer names into its API subjects as
// single tokens, so a dot inside one would shift those after it.
comm::Error CheckName(std::string_view what, std::string_view name) {
  if (name.empty()) return comm::Error(std::string(what) + " name is empty");
  for (const char c : name) {
    if (IsSpaceOrControl(c) || std::string_view(".*>/\\").find(c) != std::string_view::npos) {
      return comm::Error(std::string(what) + " name \"" + std::string(name) +
                         "\" may not hold white space or any of . * > / \\");
    }
  }
  return comm::Error();
}

}  // namespace

comm::Error CheckRemoteSubject(std::string_view subject) {
  const std::string shown = "subject \"" + std::string(subject) + "\"";
  if (subject.empty()) return comm::Error("subject is empty");
  if (subject.front() == '$' || subject.starts_with("_INBOX.")) {
    return comm::Error(shown + " is reserved for the server and its clients");
  }
  for (std::string_view rest = subject;;) {
    const auto dot = rest.find('.');
    const std::string_view token = rest.substr(0, dot);
    // Catches a leading, doubled or trailing dot: "a." leaves an empty rest after "a".
    if (token.empty()) return comm::Error(shown + " has an empty token");
    // Only a whole token acts as a wildcard in NATS, so "a*b" passes as a plain name.
    if (token == "*" || token == ">") return comm::Error(shown + " may not hold a wildcard");
    for (const char c : token) {
      if (IsSpaceOrControl(c)) return comm::Error(shown + " may not hold white space");
    }
    if (dot == std::string_view::npos) return comm::Error();
    rest.remove_prefix(dot + 1);
  }
}

comm::Error CheckRemoteStreamAndTopic(std::string_view text) {
  auto [names, err] = comm::ParseStreamAndTopic(text);
  if (err) return err;
  if (comm::Error e = CheckRemoteSubject(names.Topic)) return e;
  if (comm::Error e = CheckName("stream", names.Stream)) return e;
  return CheckName("consumer", names.Queue);
}

}  // namespace pack_proxy
