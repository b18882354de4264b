/*
 * Gives a handler's error as text, with "<nil>" when none is held.
 */
#include "api/handler.h"

namespace api {

std::string HandlerError::Text() const {
  if (const auto* e = std::get_if<comm::Error>(&error_)) return e->Text();
  if (const auto* e = std::get_if<HTTPError>(&error_)) return e->Message;
  return "<nil>";
}

}  // namespace api
