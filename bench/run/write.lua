-- The write routes of bench/run's mix, as a customer uses them: a cycle of two cart lines
-- created, an order made of both (which deletes them from the cart), a third line created and
-- deleted again. Each thread has one connection (wrk -t N -c N), so that its requests and
-- answers alternate and each answer's time is known per route; times are taken here, with the
-- monotonic clock. The cycle goes through the customers of FILE, one line each:
-- "TOKEN<TAB>SUPPLIER<TAB>PRODUCT<TAB>COVER".
--
--   wrk -t N -c N -s write.lua URL -- PREFIX FILE
local ffi = require("ffi")
ffi.cdef [[
typedef struct { long tv_sec; long tv_nsec; } bench_timespec;
int clock_gettime(int clock, bench_timespec *tp);
]]
local CLOCK_MONOTONIC = 1
local now = ffi.new("bench_timespec")
local function micros()
  ffi.C.clock_gettime(CLOCK_MONOTONIC, now)
  return tonumber(now.tv_sec) * 1e6 + tonumber(now.tv_nsec) / 1e3
end

local ROUTES = {"shopCart/create", "order/createBatch", "shopCart/delete"}
local ROUTE_INDEX = {}
for i, r in ipairs(ROUTES) do ROUTE_INDEX[r] = i end
local CYCLE = {"shopCart/create", "shopCart/create", "order/createBatch", "shopCart/create",
               "shopCart/delete"}
local threads = {}

function setup(thread)
  table.insert(threads, thread)
  thread:set("index", #threads)
end

local prefix
local customers = {}
local next_customer = 1
local step = 1
local made = {}        -- the lines created in this cycle and not yet ordered or deleted
local sent_at = 0
-- Per route, by its place in ROUTES, the microseconds of each answer and the failed answers;
-- globals of their own, since wrk copies a thread's tables to done() only one level deep.
local samples, failed = {}, {}
for i, r in ipairs(ROUTES) do
  samples[r] = {}
  _G["samples" .. i] = samples[r]
  failed[r] = 0
end

function init(args)
  prefix = args[1]
  for line in io.lines(args[2]) do
    local token, supplier, product, cover = line:match("^(%S+)\t(%S+)\t(%S+)\t(%S+)$")
    customers[#customers + 1] = {auth = {["Authorization"] = "Bearer " .. token,
                                         ["Content-Type"] = "application/json"},
                                 supplier = supplier, product = product, cover = cover}
  end
  next_customer = (index - 1) * 7919 % #customers + 1
end

local function cart_line(c, id)
  local head = id and string.format('{"_id":"%s",', id) or "{"
  return head .. string.format(
      '"supplyId":"%s","productId":"%s","name":"bench line","size":40,"color":"red",' ..
      '"unit":"piece","cover":"%s"}', c.supplier, c.product, c.cover)
end

local function order_body(c)
  return string.format(
      '[{"supply":{"_id":"%s"},"products":[%s,%s],"address":{"province":"Zhejiang",' ..
      '"city":"Hangzhou","area":"Xihu","addr":"1 Lake Rd","contact":"Li",' ..
      '"phone":"13800000000","defualt":1},"deliveryMethod":"express","remark":"bench"}]',
      c.supplier, cart_line(c, made[1]), cart_line(c, made[2]))
end

function request()
  local c = customers[next_customer]
  local route = CYCLE[step]
  sent_at = micros()
  if route == "shopCart/create" then
    return wrk.format("POST", prefix .. "/shopCart/create", c.auth, cart_line(c))
  elseif route == "order/createBatch" then
    return wrk.format("POST", prefix .. "/order/createBatch", c.auth, order_body(c))
  end
  return wrk.format("POST", prefix .. "/shopCart/delete/" .. made[1], c.auth, "")
end

local function restart()
  step = 1
  made = {}
  next_customer = next_customer % #customers + 1
end

function response(status, headers, body)
  local took = micros() - sent_at
  local route = CYCLE[step]
  local ok = false
  if status == 200 then
    if route == "shopCart/create" then
      local id = body:match('"result":"(%x+)"')
      ok = id ~= nil and #id == 24
      if ok then made[#made + 1] = id end
    elseif route == "order/createBatch" then
      ok = body:find('"result":true', 1, true) ~= nil
      made = {}
    else
      -- A line that is not deleted would make the cycle cost less than it does.
      ok = body:find('"DeletedCount":1', 1, true) ~= nil
      made = {}
    end
  end
  if not ok then
    failed[route] = failed[route] + 1
    _G["failed" .. ROUTE_INDEX[route]] = failed[route]
    return restart()
  end
  local list = samples[route]
  list[#list + 1] = took
  step = step + 1
  if step > #CYCLE then restart() end
end

local function percentile(sorted, p)
  if #sorted == 0 then return 0 end
  return sorted[math.max(1, math.ceil(#sorted * p / 100))]
end

function done(summary, latency, requests)
  for i, route in ipairs(ROUTES) do
    local all, failures = {}, 0
    for _, t in ipairs(threads) do
      for _, v in ipairs(t:get("samples" .. i)) do all[#all + 1] = v end
      failures = failures + (t:get("failed" .. i) or 0)
    end
    table.sort(all)
    io.write(string.format("RESULT %s %d %d %d %d %d\n", route, #all, summary.duration,
                           percentile(all, 50), percentile(all, 99), failures))
  end
end
