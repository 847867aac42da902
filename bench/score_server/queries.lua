-- wrk script: varied valid score requests, encoded and scrambled as the game
-- sends them. BENCH_PATH picks the request: "top1" submits a new score of a
-- random player, "top2" asks the place of a seeded player's best score, and
-- "none" asks for a path the server does not have (HTTP alone, the peer the
-- others are compared with).
-- BENCH_PLAYERS is the number of seeded players (see run-wrk.sh).

local key = {23, 61, 7, 112, 45, 90}
local path = os.getenv("BENCH_PATH") or "top2"
local players = tonumber(os.getenv("BENCH_PLAYERS") or "2000")
local countries = {"NZ", "UK", "Deutschland", "Espa\195\177a", "C\195\180te d'Ivoire", "US"}

local function encode(text)
  return (text:gsub("[^A-Za-z0-9%-%._~]", function(c)
    return string.format("%%%02X", c:byte())
  end))
end

local function scramble(score)
  local digits = tostring(score)
  local out = {}
  for i = 1, #digits do
    out[i] = string.char((digits:byte(i) + key[(i - 1) % 6 + 1]) % 256)
  end
  return table.concat(out)
end

-- The seeded best score of player i; run-wrk.sh uses the same rule.
local function seededScore(i)
  return (i * 7919) % 999983 + 1
end

local function query(i, score)
  return "/brimble/" .. path .. ".php?first_name=" .. encode("Player " .. i) ..
    "&last_name=" .. encode("Family & " .. i) ..
    "&addr=" .. encode(i .. " Long Road, Town") ..
    "&country=" .. encode(countries[i % #countries + 1]) ..
    "&score=" .. encode(scramble(score))
end

local counter = 0

function setup(thread)
  counter = counter + 1
  thread:set("seed", counter)
end

function init(args)
  math.randomseed(os.time() * 1000 + (seed or 0))
end

function request()
  if path == "none" then
    return wrk.format("GET", "/brimble/none")
  end
  local i = math.random(1, players)
  local score
  if path == "top1" then
    score = math.random(1, 9999999)
  else
    score = seededScore(i)
  end
  return wrk.format("GET", query(i, score))
end
