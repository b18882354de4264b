-- wrk script of the soak: a mixed storefront load by many customers.
--
--   wrk -t N -c N -s mix.lua URL -- TOKENS_FILE SUPPLIERS ROUTES
--
-- TOKENS_FILE holds one customer token per line; SUPPLIERS and ROUTES are comma-separated
-- (supplier identifiers; the storefront routes this build has). Run with as many connections as
-- threads: each thread then has one connection, so an answer always belongs to the request the
-- thread made last, and a cart line created by a customer is deleted or ordered by the same
-- customer, which keeps the store's size level over a long run.
--
-- An answer is expected when it is HTTP 200 with errorNo 200; done() prints the others.

local tokens, suppliers, routes = {}, {}, {}
local threads = {}

local function split(text)
  local out = {}
  for part in string.gmatch(text or "", "[^,]+") do out[#out + 1] = part end
  return out
end

function setup(thread)
  threads[#threads + 1] = thread
end

-- Per thread: the cart lines made and not yet used, the last request, the counters.
local lines = {}
local last = nil
answers, unexpected, first_unexpected = 0, 0, ""

local weights = {
  {"printr", 4}, {"/shopCart/create", 18}, {"/shopCart/delete", 13}, {"/order/createBatch", 4},
  {"/shopCart/list", 16}, {"/shopCart/groupList", 10}, {"/product/list", 14},
  {"/order/list", 8}, {"/order/count", 6}, {"/address/list", 4},
  {"/collect/list", 3},
}
local table_of_kinds, total_weight = {}, 0

function init(args)
  for line in io.lines(args[1]) do tokens[#tokens + 1] = line end
  suppliers = split(args[2])
  local have = {}
  for _, r in ipairs(split(args[3])) do have[r] = true end
  have["printr"] = true
  have["/shopCart/delete"] = have["/shopCart/create"]
  for _, w in ipairs(weights) do
    if have[w[1]] and w[2] > 0 then
      total_weight = total_weight + w[2]
      table_of_kinds[#table_of_kinds + 1] = {w[1], total_weight}
    end
  end
  math.randomseed(os.time() + tonumber(tostring({}):match("0x(%x+)"), 16))
end

local function pick_kind()
  local x = math.random(total_weight)
  for _, k in ipairs(table_of_kinds) do
    if x <= k[2] then return k[1] end
  end
end

local function cart_line_body(supplier)
  return string.format('{"supplyId":"%s","productId":"64b7f0c2a1b2c3d4e5f6aaaa","name":"soak",'
    .. '"size":38,"color":"red","unit":"pcs","cover":"c.png"}', supplier)
end

local function call(method, path, token, body)
  local headers = {}
  if token then headers["Authorization"] = "Bearer " .. token end
  if body then headers["Content-Type"] = "application/json" end
  return wrk.format(method, wrk.path .. path, headers, body)
end

function request()
  local kind = pick_kind()
  if (kind == "/shopCart/delete" or kind == "/order/createBatch") and #lines == 0 then
    kind = "/shopCart/create"
  end
  local token = tokens[math.random(#tokens)]
  last = {kind = kind, token = token}
  if kind == "printr" then
    return call("GET", "/printr")
  elseif kind == "/shopCart/create" then
    last.supplier = suppliers[math.random(#suppliers)]
    return call("POST", kind, token, cart_line_body(last.supplier))
  elseif kind == "/shopCart/delete" or kind == "/order/createBatch" then
    local line = table.remove(lines, 1)
    if kind == "/shopCart/delete" then
      return call("POST", "/shopCart/delete/" .. line.id, line.token)
    end
    local body = string.format('[{"supply":{"_id":"%s"},"deliveryMethod":"express",'
      .. '"products":[{"_id":"%s","supplyId":"%s","productId":"64b7f0c2a1b2c3d4e5f6aaaa",'
      .. '"name":"soak","size":38,"color":"red","unit":"pcs","cover":"c.png"}]}]',
      line.supplier, line.id, line.supplier)
    return call("POST", kind, line.token, body)
  elseif kind == "/order/count" or kind == "/shopCart/groupList" then
    return call("GET", kind, token)
  elseif kind == "/product/list" then
    -- {"supplyId":"<supplier>"}, written as a query parameter
    return call("GET", kind .. "?page=1&size=10&query=%7B%22supplyId%22%3A%22"
      .. suppliers[math.random(#suppliers)] .. "%22%7D", token)
  else
    return call("GET", kind .. "?page=1&size=10", token)
  end
end

function response(status, headers, body)
  answers = answers + 1
  if status ~= 200 or string.sub(body, 1, 15) ~= '{"errorNo":200,' then
    unexpected = unexpected + 1
    if first_unexpected == "" then
      first_unexpected = last.kind .. " " .. status .. " " .. string.sub(body, 1, 200)
    end
    return
  end
  if last.kind == "/shopCart/create" then
    local id = string.match(body, '"result":"(%x+)"')
    if id and #id == 24 then
      lines[#lines + 1] = {id = id, token = last.token, supplier = last.supplier}
    end
  end
end

function done(summary, latency, requests)
  local total, bad, first = 0, 0, ""
  for _, t in ipairs(threads) do
    total = total + t:get("answers")
    bad = bad + t:get("unexpected")
    if first == "" then first = t:get("first_unexpected") end
  end
  io.write(string.format("soak: answers %d, unexpected %d\n", total, bad))
  if first ~= "" then io.write("soak: first unexpected: " .. first .. "\n") end
  io.write(string.format("soak: latency median %.2f ms, p99 %.2f ms, max %.2f ms\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
