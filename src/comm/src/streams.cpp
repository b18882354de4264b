/*
 * Turns JetStream stream calls into Error results and configured acknowledgement waits into
 * nanoseconds. StreamExists and StreamInfoError share one information request, whose contents are
 * discarded because only its status matters. AddWorkQueueStream starts from the library's default
 * configuration and overrides just name, subjects and retention.
 */
#include "streams.h"

#include <limits>
#include <string>

#include "nats_status.h"

namespace comm {
namespace {

constexpr std::int64_t kNanosPerMinute = 60'000'000'000;

}  // namespace

std::int64_t AckWaitNanos(const NatsStreamWather& w) {
  std::int64_t wait = 0;  // the server's default
  if (w.AckWaitMinute > 0) wait = w.AckWaitMinute * kNanosPerMinute;
  // The fractional setting wins when both are positive: 2 and 0.5 give 30'000'000'000, half a
  // minute.
  if (w.AckWaitMinuteFloat > 0) wait = MinutesToNanos(w.AckWaitMinuteFloat);
  return wait;
}

std::int64_t MinutesToNanos(double minutes) {
  // NaN fails the first comparison below, so it yields the maximum too.
  const double nanos = minutes * static_cast<double>(kNanosPerMinute);
  // 2^63 is the first double above the range; converting it or more is undefined.
  if (!(nanos < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::max();
  if (!(nanos > -9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(nanos);
}

Error StreamInfoError(jsCtx* js, std::string_view name) {
  const std::string stream(name);
  jsStreamInfo* raw = nullptr;
  jsErrCode js_err{};
  const natsStatus s = js_GetStreamInfo(&raw, js, stream.c_str(), nullptr, &js_err);
  const JsStreamInfoPtr info(raw);
  return s == NATS_OK ? Error() : NatsStatusError(s);
}

bool StreamExists(jsCtx* js, std::string_view name) { return !StreamInfoError(js, name); }

Error AddWorkQueueStream(jsCtx* js, std::string_view name, std::string_view subject) {
  // The config holds bare pointers, so both copies must stay alive until js_AddStream returns.
  const std::string stream(name);
  const std::string subj(subject);
  const char* subjects[] = {subj.c_str()};
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  config.Name = stream.c_str();
  config.Subjects = subjects;
  config.SubjectsLen = 1;
  config.Retention = js_WorkQueuePolicy;
  jsStreamInfo* raw = nullptr;
  jsErrCode js_err{};
  const natsStatus s = js_AddStream(&raw, js, &config, nullptr, &js_err);
  const JsStreamInfoPtr info(raw);
  return s == NATS_OK ? Error() : NatsStatusError(s);
}

}  // namespace comm
