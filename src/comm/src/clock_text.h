#pragma once
#include <string>

namespace comm {

// The local time now as "2006-01-02 15:04:05", the form of the bus's event lines.
std::string NowText();

}  // namespace comm
