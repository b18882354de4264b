#include "bus_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace commtest {

StdoutCapture::StdoutCapture() : file_(dir_.File("stdout")) {
  const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  saved_stdout_ = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  close(fd);
}

StdoutCapture::~StdoutCapture() {
  dup2(saved_stdout_, STDOUT_FILENO);
  close(saved_stdout_);
  const std::string text = Text();
  [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
}

std::string StdoutCapture::Text() const {
  std::ifstream in(file_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int StdoutCapture::Count(std::string_view text) const {
  const std::string all = Text();
  int n = 0;
  for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) {
    ++n;
  }
  return n;
}

bool StdoutCapture::WaitFor(std::string_view text, int times,
                            std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Count(text) < times) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string UniqueName(std::string_view prefix) {
  static std::atomic<int> next{0};
  return std::string(prefix) + "-" + std::to_string(getpid()) + "-" + std::to_string(++next);
}

std::shared_ptr<comm::NatsBus> ConnectBus(const std::string& url, comm::StreamWatchers watchers,
                                          comm::Replyers replyers) {
  auto [bus, err] = comm::NewNatsBus2(url, 60, 1, std::move(watchers), std::move(replyers));
  EXPECT_FALSE(err) << err.Text();
  return bus;
}

RunningBus::RunningBus(std::shared_ptr<comm::NatsBus> bus) : bus_(std::move(bus)) {
  comm::NatsBus* raw = bus_.get();
  loop_ = std::thread([raw] { raw->Run(); });
  // Until Run has begun, destroying the bus would not wait for it.
  while (!raw->RuntimeStartStreamWatcher()) std::this_thread::sleep_for(1ms);
}

RunningBus::~RunningBus() {
  bus_.reset();  // ends Run
  loop_.join();
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  ADD_FAILURE() << name << " is not in PATH";
  return name;
}

namespace {

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

OwnNatsServer::OwnNatsServer() : port_(testbed::FreePort()) { Start(); }

void OwnNatsServer::Start() {
  testbed::Process::Options options;
  options.args = {FindProgram("nats-server"), "-js", "-a", "127.0.0.1", "-p",
                  std::to_string(port_), "-sd", dir_.File("js")};
  process_ = std::make_unique<testbed::Process>(options);
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!Accepts(port_)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nats-server did not start";
    std::this_thread::sleep_for(20ms);
  }
}

void OwnNatsServer::Stop() {
  process_->Signal(SIGTERM);
  ASSERT_TRUE(process_->Wait(15s).has_value()) << "nats-server did not stop";
  process_.reset();
}

std::optional<std::string> RawRequest(const std::string& url, const std::string& subject,
                                      std::string_view body, std::chrono::milliseconds timeout) {
  natsConnection* raw_nc = nullptr;
  EXPECT_EQ(natsConnection_ConnectTo(&raw_nc, url.c_str()), NATS_OK);
  const comm::NatsConnectionPtr nc(raw_nc);
  natsMsg* raw_reply = nullptr;
  const natsStatus s = natsConnection_Request(&raw_reply, nc.get(), subject.c_str(), body.data(),
                                              static_cast<int>(body.size()), timeout.count());
  const comm::NatsMsgPtr reply(raw_reply);
  if (s != NATS_OK) return std::nullopt;
  return std::string(natsMsg_GetData(reply.get()),
                     static_cast<std::size_t>(natsMsg_GetDataLength(reply.get())));
}

std::int64_t ConsumerAckWait(comm::NatsBus& bus, const std::string& stream,
                             const std::string& consumer) {
  auto [js, err] = bus.JetStream();
  EXPECT_FALSE(err) << err.Text();
  jsConsumerInfo* raw = nullptr;
  jsErrCode code{};
  EXPECT_EQ(js_GetConsumerInfo(&raw, js.get(), stream.c_str(), consumer.c_str(), nullptr, &code),
            NATS_OK);
  const comm::JsConsumerInfoPtr info(raw);
  return info ? info->Config->AckWait : -1;
}

void JsPublish(comm::NatsBus& bus, const std::string& subject, std::string_view body) {
  auto [js, err] = bus.JetStream();
  ASSERT_FALSE(err) << err.Text();
  jsPubAck* raw = nullptr;
  jsErrCode code{};
  const natsStatus s = js_Publish(&raw, js.get(), subject.c_str(), body.data(),
                                  static_cast<int>(body.size()), nullptr, &code);
  const comm::JsPubAckPtr ack(raw);
  ASSERT_EQ(s, NATS_OK) << subject;
}

StreamFacts StreamInfo(comm::NatsBus& bus, const std::string& stream) {
  auto [js, err] = bus.JetStream();
  EXPECT_FALSE(err) << err.Text();
  jsStreamInfo* raw = nullptr;
  jsErrCode code{};
  EXPECT_EQ(js_GetStreamInfo(&raw, js.get(), stream.c_str(), nullptr, &code), NATS_OK);
  const comm::JsStreamInfoPtr info(raw);
  StreamFacts facts;
  if (!info) return facts;
  for (int i = 0; i < info->Config->SubjectsLen; ++i) {
    facts.subjects.emplace_back(info->Config->Subjects[i]);
  }
  facts.retention = info->Config->Retention;
  facts.messages = info->State.Msgs;
  return facts;
}

}  // namespace commtest
