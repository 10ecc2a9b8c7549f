-- wrk script for bench/anew_searches.sh: searches through /api/search?anew=1, every answer
-- checked.
--
--   wrk ... -s bench/anew_searches.lua URL -- MODE KEYWORD WHOLE FORWARDED
--
-- MODE "one" asks for KEYWORD every time; "each" for a new keyword every time (KEYWORD
-- followed by the thread and a count). WHOLE is the number of items a whole answer has.
-- FORWARDED "1" gives every request an X-Forwarded-For address of its own, as though
-- each came from another visitor through a trusted proxy.
--
-- An answer of 200 is whole when it has WHOLE items and every one of them is the asked
-- keyword's (its title names the keyword); with fewer items, each the keyword's, it is
-- partial (some engine did not answer in time); anything else is wrong. 429 and 503 are
-- the site's refusals; any other status is counted apart.

local threads = {}
local next_id = 1

function setup(thread)
  thread:set("id", next_id)
  next_id = next_id + 1
  table.insert(threads, thread)
end

local mode, keyword, whole_count, forwarded
local sent = 0

function init(args)
  mode = args[1]
  keyword = args[2]
  whole_count = tonumber(args[3])
  forwarded = args[4] == "1"
  whole, partial, wrong, too_many, busy, failed, other = 0, 0, 0, 0, 0, 0, 0
  first_wrong = ""
end

local function percent(text)
  return (text:gsub("[^%w]", function(c) return string.format("%%%02X", c:byte()) end))
end

function request()
  sent = sent + 1
  local asked = keyword
  if mode == "each" then asked = keyword .. "t" .. id .. "n" .. sent end
  local headers = {}
  if forwarded then
    headers["X-Forwarded-For"] =
      string.format("10.%d.%d.%d", id, math.floor(sent / 256) % 256, sent % 256)
  end
  return wrk.format("GET", "/api/search?anew=1&per_page=100&q=" .. percent(asked), headers)
end

-- How many times `needle` occurs in `text`.
local function occurrences(text, needle)
  local count, from = 0, 1
  while true do
    local at = text:find(needle, from, true)
    if not at then return count end
    count = count + 1
    from = at + #needle
  end
end

function response(status, headers, body)
  if status == 429 then too_many = too_many + 1 return end
  if status == 503 then busy = busy + 1 return end
  if status == 502 then failed = failed + 1 return end
  if status ~= 200 then other = other + 1 return end
  local asked = body:match('"keyword":"(.-)"')
  local count = tonumber(body:match('"count":(%d+)') or "")
  local titles = 0
  for title in body:gmatch('"title":"(.-)"') do
    if asked and title:find("“" .. asked .. "”", 1, true) then titles = titles + 1 end
  end
  if asked and count and titles == count and count == whole_count then
    whole = whole + 1
  elseif asked and count and titles == count and count > 0 and count < whole_count then
    partial = partial + 1
  else
    wrong = wrong + 1
    if first_wrong == "" then first_wrong = body:sub(1, 400) end
  end
end

function done(summary, latency, requests)
  local totals = {whole = 0, partial = 0, wrong = 0, too_many = 0, busy = 0, failed = 0,
                  other = 0}
  local sample = ""
  for _, thread in ipairs(threads) do
    for name, _ in pairs(totals) do totals[name] = totals[name] + thread:get(name) end
    if sample == "" then sample = thread:get("first_wrong") end
  end
  io.write(string.format(
    "answers: %d whole, %d partial, %d wrong; refused: %d 429, %d 503; %d 502; %d other\n",
    totals.whole, totals.partial, totals.wrong, totals.too_many, totals.busy, totals.failed,
    totals.other))
  io.write(string.format("latency of all answers: p50 %.0f ms, p99 %.0f ms, max %.0f ms\n",
                         latency:percentile(50) / 1000, latency:percentile(99) / 1000,
                         latency.max / 1000))
  if sample ~= "" then io.write("the first wrong answer began: " .. sample .. "\n") end
end
