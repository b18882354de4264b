/*
 * Turns one request into one answer. Serve splits and decodes the target, picks a chain (the
 * matched route, a redirect, 400 or 404), runs it behind the global middleware, then fits body and
 * length to the status and method before the answer is counted. Routes registered on the engine or
 * through a group end in the same route tree. Serve reads the global middleware without a lock, so
 * registration must be over before serving starts.
 */
#include "api/engine/engine.h"

#include "api/engine/url.h"

namespace api {
namespace {

// Context::Run keeps only a pointer to the chain it is given, so these shared chains live as long
// as the program.
const HandlersChain kNotFound{[](Context& c) { WriteStatusText(c, 404, "404 page not found"); }};
const HandlersChain kBadRequest{[](Context& c) { WriteStatusText(c, 400, "400 Bad Request"); }};

struct Target {
  std::string_view path;
  std::string_view query;
};

// The path and query of a request target in origin form ("/a?b") or absolute form
// ("http://host/a?b").
Target SplitTarget(std::string_view target) {
  if (const std::size_t scheme = target.find("://");
      scheme != std::string_view::npos && target.front() != '/') {
    const std::size_t path = target.find('/', scheme + 3);
    target = path == std::string_view::npos ? "/" : target.substr(path);
  }
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {target, {}};
  return {target.substr(0, question), target.substr(question + 1)};
}

// The same path with its trailing slash removed, or one added.
std::string ToggleTrailingSlash(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') return std::string(path.substr(0, path.size() - 1));
  return std::string(path) + "/";
}

// Lays out the answer the way HTTP wants it for its status and the request's method.
void FinishAnswer(Answer& answer, const Request& request) {
  Response& response = answer.response;
  const unsigned status = response.result_int();
  // HTTP allows no body with these statuses, so whatever the handler set is dropped, and the early
  // return keeps the steps below from adding a length again.
  if (status / 100 == 1 || status == 204 || status == 304) {
    answer.file.reset();
    response.body().clear();
    response.erase(http::field::content_length);
    response.chunked(false);
    return;
  }
  // Set before the HEAD branch, so that HEAD for a file reports the file's size and not that of
  // the empty message body.
  if (answer.file) response.content_length(answer.file->size());
  if (request.method() == http::verb::head) {
    // The length a GET would have had, unless the handler has said it already.
    if (response.find(http::field::content_length) == response.end()) {
      response.content_length(response.body().size());
    }
    answer.file.reset();
    response.body().clear();
    return;
  }
  // Skipped for a file: the message body is empty then, and prepare_payload would replace the
  // file's length with 0.
  if (!answer.file) response.prepare_payload();
}

}  // namespace

void WriteStatusText(Context& c, unsigned status, std::string_view text) {
  c.Data(status, kTextContentType, std::string(text));
}

void RouterGroup::Handle(std::string_view method, std::string_view path, HandlersChain handlers) {
  // A copy, so middleware added to the group later does not reach this route.
  HandlersChain chain = middleware_;
  for (HandlerFunc& handler : handlers) chain.push_back(std::move(handler));
  engine_.Handle(method, JoinPaths(prefix_, path), std::move(chain));
}

RouterGroup& Engine::Group(std::string prefix) {
  return groups_.emplace_back(*this, std::move(prefix));
}

void Engine::Handle(std::string_view method, std::string_view path, HandlersChain handlers) {
  routes_.Add(method, path, std::move(handlers));
}

Answer Engine::Serve(const Request& request, std::string peer_ip) const {
  return Serve(request, std::move(peer_ip), std::chrono::steady_clock::now());
}

Answer Engine::Serve(const Request& request, std::string peer_ip,
                     std::chrono::steady_clock::time_point received) const {
  const Target target = SplitTarget(request.target());
  std::optional<std::string> path;
  // The path stays unset when decoding fails or the target does not begin with "/", as in "OPTIONS
  // *"; both cases are answered 400 below.
  if (!target.path.empty() && target.path.front() == '/') path = PercentDecode(target.path, false);

  Context c(request, path.value_or(std::string(target.path)), target.path, target.query,
            std::move(peer_ip));
  const std::string_view method = request.method_string();
  std::size_t route = AnswerCounter::kUnmatched;
  if (!path) {
    c.Run(global_, kBadRequest, {});
  } else if (auto match = routes_.Find(method, *path)) {
    route = match->route;
    c.Run(global_, *match->chain, std::move(match->params));
  } else if (*path != "/" && request.method() != http::verb::connect &&
             routes_.Find(method, ToggleTrailingSlash(*path))) {
    // Redirect to the path as the client wrote it, so its escapes stay as they were.
    std::string location = ToggleTrailingSlash(target.path);
    // With a route "/a", a request for "/a/?b=1" gets the location "/a?b=1".
    if (!target.query.empty()) location.append("?").append(target.query);
    // 307 makes the client repeat the same method and body, which 301 does not guarantee for
    // methods other than GET.
    const unsigned status = request.method() == http::verb::get ? 301 : 307;
    const HandlersChain redirect{[status, location = std::move(location)](Context& ctx) {
      ctx.Status(status);
      ctx.SetHeader("Location", location);
    }};
    // The chain is a local, which is enough because Run returns only after its handlers have.
    c.Run(global_, redirect, {});
  } else {
    c.Run(global_, kNotFound, {});
  }
  Answer answer{c.TakeResponse(), c.TakeFile()};
  FinishAnswer(answer, request);
  if (counter_ != nullptr) {
    // The status comes from the finished answer, since the context's response has been moved out
    // by now. Answers that no route made keep kUnmatched.
    counter_->Count(route, answer.response.result_int(),
                    std::chrono::steady_clock::now() - received);
  }
  return answer;
}

}  // namespace api
