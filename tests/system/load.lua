-- wrk script for load.sh: a mix of valid submissions, place queries and
-- malformed requests, each answer checked against what its request should
-- get. Run it with one connection per wrk thread (-c equal to -t): then each
-- thread has one request in flight at a time and knows which one an answer
-- belongs to.
--
-- Valid submissions carry a first name of their own, "w<thread>-<seq>", so
-- load.sh can check the store name by name. The place queries ask for the
-- players load.sh seeded at the top ("top<place>", score 10000000 - place):
-- no submission of the mix scores that high, so their places never change.
--
-- LOAD_KEY overrides the six score key values ("23,61,7,112,45,90").

local key = {23, 61, 7, 112, 45, 90}
if os.getenv("LOAD_KEY") then
  local i = 1
  for value in os.getenv("LOAD_KEY"):gmatch("%d+") do
    key[i] = tonumber(value) % 256
    i = i + 1
  end
end

local function encode(text)
  return (text:gsub("[^A-Za-z0-9%-%._~]", function(c)
    return string.format("%%%02X", c:byte())
  end))
end

local function scramble(digits)
  local out = {}
  for i = 1, #digits do
    out[i] = string.char((digits:byte(i) + key[(i - 1) % 6 + 1]) % 256)
  end
  return table.concat(out)
end

local function query(first, last, addr, country, score)
  return "first_name=" .. encode(first) .. "&last_name=" .. encode(last) ..
    "&addr=" .. encode(addr) .. "&country=" .. encode(country) ..
    "&score=" .. encode(scramble(score))
end

local countries = {"NZ", "UK", "Deutschland", "Espa\195\177a", "C\195\180te d'Ivoire"}

-- Malformed queries; each is answered 400 by top1 and by top2 alike.
local good = query("Ann", "Lee & Co", "1 Road", "NZ", "1200")
local malformed = {
  -- a percent sign not followed by two hexadecimal digits
  function() return good .. "%G1" end,
  function() return good:gsub("Lee", "Lee%%4") end,
  function() return good .. "%" end,
  -- a field of 104 bytes, one over
  function() return query(string.rep("x", 104), "Lee", "1 Road", "NZ", "1200") end,
  function() return query("Ann", "Lee", string.rep("\195\169", 52), "NZ", "1200") end,
  -- a zero byte in a field
  function() return query("An\0n", "Lee", "1 Road", "NZ", "1200") end,
  -- scores that do not unscramble to 1 to 7 digits
  function() return "first_name=Ann&last_name=Lee&addr=1&country=NZ&score=1200" end,
  function() return query("Ann", "Lee", "1 Road", "NZ", "12345678") end,
  function() return query("Ann", "Lee", "1 Road", "NZ", "12a4") end,
  function() return query("Ann", "Lee", "1 Road", "NZ", "-5") end,
  function() return query("Ann", "Lee", "1 Road", "NZ", "") end,
  -- keys missing, doubled or unknown
  function() return good:gsub("&score=[^&]*", "") end,
  function() return good:gsub("first_name=[^&]*&", "") end,
  function() return good .. "&country=UK" end,
  function() return good .. "&colour=red" end,
  function() return good:gsub("addr=", "address=") end,
  function() return good:gsub("=", "", 1) end,
  function() return "" end,
}

local threads = {}
local counter = 0

function setup(thread)
  counter = counter + 1
  thread:set("id", counter)
  table.insert(threads, thread)
end

-- Per-thread state (each thread has a Lua state of its own).
sent_submit, sent_place, sent_malformed = 0, 0, 0
ok_submit, ok_place, ok_malformed = 0, 0, 0
wrong = 0
wrong_examples = ""
cut_off = 0       -- requests whose answer never came (the connection broke)
seq = 0           -- the last submission's number
last_ok_seq = 0   -- the last submission answered 200
pending_kind = nil
pending_expect = nil
calls, answers = 0, 0

function init(args)
  math.randomseed(os.time() * 1000 + id)
end

function request()
  calls = calls + 1
  if pending_kind then
    if calls == 2 and answers == 0 then
      -- wrk calls request() once on the first thread to look at the request
      -- before the run; that one is never sent.
      if pending_kind == "submit" then
        sent_submit, seq = sent_submit - 1, seq - 1
      elseif pending_kind == "place" then
        sent_place = sent_place - 1
      else
        sent_malformed = sent_malformed - 1
      end
    else
      cut_off = cut_off + 1
    end
  end
  local roll = math.random(100)
  local path
  if roll <= 40 then
    seq = seq + 1
    local score = tostring(math.random(1, 9000000))
    pending_kind, pending_expect = "submit", seq
    sent_submit = sent_submit + 1
    path = "/brimble/top1.php?" .. query("w" .. id .. "-" .. seq, "Family & " .. seq,
      seq .. " Long Road, Town", countries[seq % #countries + 1], score)
  elseif roll <= 65 then
    local place = math.random(1, 10)
    pending_kind, pending_expect = "place", tostring(place)
    sent_place = sent_place + 1
    path = "/brimble/top2.php?" .. query("top" .. place, "Seed", "1 Top Road", "NZ",
      tostring(10000000 - place))
  else
    pending_kind, pending_expect = "malformed", nil
    sent_malformed = sent_malformed + 1
    local page = (roll % 2 == 0) and "top1" or "top2"
    path = "/brimble/" .. page .. ".php?" .. malformed[math.random(#malformed)]()
  end
  return wrk.format("GET", path)
end

local function note_wrong(status, body)
  wrong = wrong + 1
  if #wrong_examples < 400 then
    wrong_examples = wrong_examples .. string.format(" [%s got %d %q]", pending_kind, status, body:sub(1, 40))
  end
end

function response(status, headers, body)
  local kind = pending_kind
  answers = answers + 1
  if kind == "submit" then
    if status == 200 and body == "stored\n" then
      ok_submit = ok_submit + 1
      last_ok_seq = pending_expect
    else
      note_wrong(status, body)
    end
  elseif kind == "place" then
    if status == 200 and body == pending_expect then
      ok_place = ok_place + 1
    else
      note_wrong(status, body)
    end
  elseif kind == "malformed" then
    if status == 400 then ok_malformed = ok_malformed + 1 else note_wrong(status, body) end
  end
  pending_kind, pending_expect = nil, nil
end

function done(summary, latency, requests)
  local e = summary.errors
  local seconds = summary.duration / 1e6
  io.write(string.format("LOAD requests=%d seconds=%.2f rps=%.0f p50_ms=%.2f p99_ms=%.2f max_ms=%.2f\n",
    summary.requests, seconds, summary.requests / seconds, latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, latency.max / 1000))
  io.write(string.format("LOAD errors connect=%d read=%d write=%d timeout=%d status=%d\n",
    e.connect, e.read, e.write, e.timeout, e.status))
  local totals = {sent_submit = 0, sent_place = 0, sent_malformed = 0, ok_submit = 0, ok_place = 0,
    ok_malformed = 0, wrong = 0, cut_off = 0}
  for _, thread in ipairs(threads) do
    for name, _ in pairs(totals) do
      totals[name] = totals[name] + thread:get(name)
    end
    -- For the store check: submissions 1..last_ok_seq of this thread were
    -- answered 200; one more may have been in flight when wrk stopped.
    io.write(string.format("THREAD w%d- ok_submit=%d last_ok_seq=%d seq=%d\n", thread:get("id"),
      thread:get("ok_submit"), thread:get("last_ok_seq"), thread:get("seq")))
    local examples = thread:get("wrong_examples")
    if examples ~= "" then io.write("WRONG w" .. thread:get("id") .. examples .. "\n") end
  end
  io.write(string.format("LOAD submit sent=%d ok200=%d | place sent=%d ok=%d | malformed sent=%d ok400=%d" ..
    " | wrong=%d cut_off=%d\n", totals.sent_submit, totals.ok_submit, totals.sent_place, totals.ok_place,
    totals.sent_malformed, totals.ok_malformed, totals.wrong, totals.cut_off))
end
