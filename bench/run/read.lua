-- One read route of bench/run's mix. Each request is the next line of the route's file,
-- "PATH<TAB>TOKEN" (no token on a route without the token check), each thread starting at
-- another line, so that the customers, pages and products of the file are asked in turn.
-- An answer other than HTTP 200 with errorNo 200 counts as failed.
--
--   wrk -s read.lua URL -- ROUTE FILE
local threads = {}

function setup(thread)
  table.insert(threads, thread)
  thread:set("index", #threads)
end

local requests = {}
local next_request = 1
failed = 0

function init(args)
  route = args[1]
  for line in io.lines(args[2]) do
    local path, token = line:match("^([^\t]+)\t?(.*)$")
    local headers = {}
    if token ~= "" then headers["Authorization"] = "Bearer " .. token end
    requests[#requests + 1] = wrk.format("GET", path, headers)
  end
  next_request = (index - 1) * 7919 % #requests + 1
end

function request()
  local r = requests[next_request]
  next_request = next_request % #requests + 1
  return r
end

function response(status, headers, body)
  if status ~= 200 or not body:find('"errorNo":200', 1, true) then failed = failed + 1 end
end

function done(summary, latency, requests)
  local failures = 0
  for _, t in ipairs(threads) do failures = failures + t:get("failed") end
  -- answers, microseconds, p50 and p99 in microseconds, failed answers
  io.write(string.format("RESULT %s %d %d %d %d %d\n", threads[1]:get("route"),
                         summary.requests - failures, summary.duration,
                         latency:percentile(50), latency:percentile(99), failures))
end
