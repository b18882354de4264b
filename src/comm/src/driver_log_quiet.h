#pragma once
// The masks parse connection strings with the MongoDB driver only to learn how it reads them;
// what the driver thinks of a string is reported once, when the string is used. While a
// QuietDriverLog lives on a thread, the driver's messages from that thread are dropped.
namespace comm {

class QuietDriverLog {
 public:
  QuietDriverLog() { ++depth_; }
  ~QuietDriverLog() { --depth_; }
  QuietDriverLog(const QuietDriverLog&) = delete;
  QuietDriverLog& operator=(const QuietDriverLog&) = delete;
  static bool Active() { return depth_ > 0; }

 private:
  static inline thread_local int depth_ = 0;
};

}  // namespace comm
