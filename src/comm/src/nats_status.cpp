/*
 * Turns client statuses into Errors that start with "nats: ". Three statuses map to shared errors,
 * each built once; the others take the client's last error text, or its general text for the
 * status.
 */
#include "nats_status.h"

#include <string>
#include <string_view>

#include "comm/nats_errors.h"

namespace comm {

const Error& ErrNatsTimeout() {
  static const Error error("nats: timeout");
  return error;
}

const Error& ErrNoResponders() {
  static const Error error("nats: no responders available for request");
  return error;
}

const Error& ErrConnectionClosed() {
  static const Error error("nats: connection closed");
  return error;
}

Error NatsStatusError(natsStatus status) {
  switch (status) {
    case NATS_TIMEOUT: return ErrNatsTimeout();
    case NATS_NO_RESPONDERS: return ErrNoResponders();
    case NATS_CONNECTION_CLOSED: return ErrConnectionClosed();
    default: break;
  }
  natsStatus last = NATS_OK;
  const char* text = nats_GetLastError(&last);
  // A different status means the text was left by another call and does not describe this failure.
  std::string_view detail = text != nullptr && last == status ? text : "";
  // The client prefixes the place in its sources, "(conn.c:2088): ", which tells users nothing.
  if (!detail.empty() && detail.front() == '(') {
    if (const auto end = detail.find("): "); end != std::string_view::npos) {
      // Drops "): " as well, so "(conn.c:2088): no server" becomes "no server".
      detail.remove_prefix(end + 3);
    }
  }
  if (detail.empty()) detail = natsStatus_GetText(status);
  return Error("nats: " + std::string(detail));
}

}  // namespace comm
