-- wrk script for bench/load.sh: a mix of what a site's visitors ask for, every answer
-- checked against what the demo engines are known to give.
--
--   wrk ... -s bench/load_mix.lua URL -- DATA RUN NEW_SEARCHES NEW_RELATED
--
-- DATA is a Lua file load.sh writes (the keywords searched before the run in each of
-- their forms, each run's new keywords, the demo engines' address, the static files, the
-- items of a whole answer); RUN names this run's new keywords in it ("r1"); NEW_SEARCHES
-- and NEW_RELATED are how many searches of a keyword never asked before, and
-- related-keyword lists of one never fetched, each wrk thread sends a second (while the
-- run's new keywords last).
--
-- The mix, besides those: cached searches through /api/search and search.asp, snapshots
-- of the demo's article pages, related keywords through /api/related and related.asp,
-- and the site's static files. A new search comes from an X-Forwarded-For address of its
-- own, as though each came from another visitor through a trusted proxy; the others from
-- the loopback address.
--
-- wrk does not tell which request an answer is for, so each answer is recognised by
-- what it is (JSON of a search or of related keywords, the related script, a snapshot
-- page, the way to a cached result, a static file) and checked whole on its own:
--   search (cached or new)  every item's title names the answer's keyword, and there are
--                           WHOLE items (all three engines); a new search with fewer,
--                           each the keyword's, is partial (an engine was late);
--                           a cached search's keyword is one of those searched before
--   search.asp (cached)     the way to search.html with the keyword's hexadecimal code and
--                           its item count; the page's title and search box name that
--                           keyword
--   snapshot                the text of the article the address names, for its keyword,
--                           the keyword marked each of the five times it occurs
--   related                 the twelve words the demo source gives for the keyword (in
--                           its order through /api/related)
--   static                  byte for byte a file of that length in the static folder
-- 429 and 503 are the site's documented refusals (a client over its limit, a site too
-- busy): counted as refused, not as errors. Any other status but 200 is an error.

local threads = {}
local next_id = 1

function setup(thread)
  thread:set("id", next_id)
  next_id = next_id + 1
  table.insert(threads, thread)
end

-- The related words the demo source writes for a keyword K: "K" and each of these.
local related_suffixes = {" 教程", " 下载", " 官网", " 是什么", " 怎么用", " 入门",
                          " 最新版", " 常见问题", " 使用技巧", " 安装", " 配置方法", " 对比"}

-- The kinds of answer, and what is counted for each.
local kinds = {"cached_api", "cached_page", "new_search", "snapshot", "related_api",
               "related_page", "new_related", "static"}
local counters = {"ok", "partial", "wrong"}

-- The mix (new searches and new related lists aside, which go by their rate).
local cycle = {"cached_api", "static", "cached_page", "snapshot", "related_api", "static",
               "cached_api", "related_page", "cached_page", "static", "snapshot",
               "related_api", "static", "cached_api", "cached_page", "related_page"}

local data, keywords, by_text, by_gbk, by_code, statics
local new_searches, new_related, is_new_search, is_new_related
local new_search_bucket, new_related_bucket
local sent, position, new_search_sent, new_related_sent = 0, 0, 0, 0

-- A rate in whole seconds of os.time(): up to `rate` tokens a second.
local function bucket(rate)
  return {rate = rate, tokens = 0, at = os.time()}
end

local function take(b)
  if b.rate <= 0 then return false end
  local now = os.time()
  if now ~= b.at then
    b.tokens = math.min(math.max(b.rate, 1), b.tokens + b.rate * (now - b.at))
    b.at = now
  end
  if b.tokens >= 1 then
    b.tokens = b.tokens - 1
    return true
  end
  return false
end

function init(args)
  data = dofile(args[1])
  new_searches, new_related = data.runs[args[2]].searches, data.runs[args[2]].related
  is_new_search, is_new_related = {}, {}
  for _, keyword in ipairs(new_searches) do is_new_search[keyword.text] = true end
  for _, keyword in ipairs(new_related) do is_new_related[keyword.text] = true end
  new_search_bucket = bucket(tonumber(args[3]))
  new_related_bucket = bucket(tonumber(args[4]))
  keywords = data.keywords
  by_text, by_gbk, by_code = {}, {}, {}
  for _, keyword in ipairs(keywords) do
    by_text[keyword.text] = keyword
    by_gbk[keyword.gbk] = keyword
    by_code[keyword.code] = keyword
  end
  statics = {}
  for _, static in ipairs(data.statics) do
    local file = assert(io.open(static.file, "rb"))
    static.content = file:read("*a")
    file:close()
    statics[#static.content] = statics[#static.content] or {}
    table.insert(statics[#static.content], static.content)
  end
  for _, kind in ipairs(kinds) do
    for _, counter in ipairs(counters) do _G[kind .. "_" .. counter] = 0 end
    _G["first_wrong_" .. kind] = ""
  end
  refused_429, refused_503, bad_5xx, bad_other, unrecognised = 0, 0, 0, 0, 0
  first_bad = ""
end

local function percent(text)
  return (text:gsub("[^%w]", function(c) return string.format("%%%02X", c:byte()) end))
end

-- This thread's next new keyword of `list` (each thread takes every data.threads-th),
-- or nothing when they are used up.
local function next_new(list, used)
  return list[id + data.threads * used]
end

function request()
  sent = sent + 1
  local keyword = take(new_search_bucket) and next_new(new_searches, new_search_sent)
  if keyword then
    new_search_sent = new_search_sent + 1
    local headers = {["X-Forwarded-For"] = string.format(
      "10.%d.%d.%d", id, math.floor(new_search_sent / 256) % 256, new_search_sent % 256)}
    return wrk.format("GET", "/api/search?per_page=100&q=" .. keyword.q, headers)
  end
  keyword = take(new_related_bucket) and next_new(new_related, new_related_sent)
  if keyword then
    new_related_sent = new_related_sent + 1
    return wrk.format("GET", "/api/related?q=" .. keyword.q)
  end
  position = position % #cycle + 1
  local kind = cycle[position]
  keyword = keywords[sent % #keywords + 1]
  if kind == "cached_api" then
    return wrk.format("GET", "/api/search?per_page=100&q=" .. keyword.q)
  elseif kind == "cached_page" then
    return wrk.format("GET", "/search.asp?keyword=" .. keyword.gbk_q)
  elseif kind == "snapshot" then
    local url = "http://" .. data.demo .. "/page/common/" .. (sent % 7 + 1) .. "?k=" .. keyword.q
    return wrk.format("GET", "/snapshot.asp?url=" .. percent(url) .. "&keyword=" .. keyword.gbk_q)
  elseif kind == "related_api" then
    return wrk.format("GET", "/api/related?q=" .. keyword.q)
  elseif kind == "related_page" then
    return wrk.format("GET", "/related.asp?keyword=" .. keyword.gbk_q)
  else
    return wrk.format("GET", data.statics[sent % #data.statics + 1].path)
  end
end

local function count(kind, counter, body)
  local name = kind .. "_" .. counter
  _G[name] = _G[name] + 1
  if counter == "wrong" and _G["first_wrong_" .. kind] == "" then
    _G["first_wrong_" .. kind] = body:sub(1, 600)
  end
end

-- How many times `needle` occurs in `text`.
local function occurrences(text, needle)
  local found, from = 0, 1
  while true do
    local at = text:find(needle, from, true)
    if not at then return found end
    found = found + 1
    from = at + #needle
  end
end

local function starts(text, prefix)
  return text:sub(1, #prefix) == prefix
end

-- /api/search: the keyword's items, each title naming it.
local function check_search(body, cached)
  local kind = cached and "cached_api" or "new_search"
  local asked = body:match('^{"keyword":"(.-)"')
  local items = tonumber(body:match('"count":(%d+)') or "")
  if not asked or not items then return count(kind, "wrong", body) end
  local titles, all = 0, 0
  for title in body:gmatch('"title":"(.-)"') do
    all = all + 1
    if title:find("“" .. asked .. "”", 1, true) then titles = titles + 1 end
  end
  local known = cached and by_text[asked] ~= nil or (not cached and is_new_search[asked])
  if not known or titles ~= all or all ~= items then return count(kind, "wrong", body) end
  if items == data.whole then return count(kind, "ok", body) end
  if not cached and items > 0 and items < data.whole then return count(kind, "partial", body) end
  count(kind, "wrong", body)
end

-- /api/related: the demo source's twelve words for the keyword, in its order.
local function check_related_api(body)
  local asked = body:match('^{"keyword":"(.-)","related":%[')
  local fresh = asked and is_new_related[asked]
  local kind = fresh and "new_related" or "related_api"
  if not asked or not (fresh or by_text[asked]) then return count(kind, "wrong", body) end
  local list = body:match('"related":%[(.*)%]}%s*$')
  if not list then return count(kind, "wrong", body) end
  local n = 0
  for word in list:gmatch('"([^"]*)"') do
    n = n + 1
    if word ~= asked .. (related_suffixes[n] or "?") then return count(kind, "wrong", body) end
  end
  if n ~= #related_suffixes then return count(kind, "wrong", body) end
  count(kind, "ok", body)
end

-- related.asp: the same words in the site's code page, as links in one script string.
local function check_related_page(body)
  local keyword = body:match('^if%(window%.vqRelated%)vqRelated%(".-keyword=([^ ]+) ')
  if not keyword or not by_gbk[keyword] or body:sub(-4) ~= '");\n' or
     occurrences(body, "</a>") ~= #data.gbk_suffixes then
    return count("related_page", "wrong", body)
  end
  for _, suffix in ipairs(data.gbk_suffixes) do
    if occurrences(body, ">" .. keyword .. suffix .. "</a>") ~= 1 then
      return count("related_page", "wrong", body)
    end
  end
  count("related_page", "ok", body)
end

-- snapshot.asp: the text of the article the address names, each time the keyword
-- occurs in it marked (its title, its heading and its three paragraphs).
local function check_snapshot(body)
  local n, asked = body:match('/page/common/(%d+)%?k=[^"]*" rel="[^"]*">[^<]*</a> 的网页快照，'
                              .. "文字取自实时抓取的网页，已标出关键词 <q>(.-)</q>")
  if not n or not by_text[asked] then return count("snapshot", "wrong", body) end
  local marked = data.mark_start .. asked .. data.mark_end
  local ok = body:find("关于“" .. marked .. "”的第 " .. n .. " 篇示例文章", 1, true) and
             occurrences(body, "本页由演示引擎“common”提供") == 3 and
             occurrences(body, marked) == 5
  count("snapshot", ok and "ok" or "wrong", body)
end

-- search.asp of a cached keyword: the way to its results.
local function check_cached_page(body)
  local code, items = body:match("location%.replace%('search%.html%?keyword=(%x+)&tn=(%d+)'%)")
  local entry = code and by_code[code]
  local ok = entry and tonumber(items) == data.whole and
             body:find(entry.gbk .. " - Vantiquery</title>", 1, true) and
             body:find('name="keyword" value="' .. entry.gbk .. '"', 1, true)
  count("cached_page", ok and "ok" or "wrong", body)
end

function response(status, headers, body)
  if status == 429 then refused_429 = refused_429 + 1 return end
  if status == 503 then refused_503 = refused_503 + 1 return end
  if status ~= 200 then
    if status >= 500 then bad_5xx = bad_5xx + 1 else bad_other = bad_other + 1 end
    if first_bad == "" then first_bad = status .. ": " .. body:sub(1, 400) end
    return
  end
  if starts(body, '{"keyword":') then
    if body:find('","related":[', 1, true) then return check_related_api(body) end
    if body:find('"fromCache":true', 1, true) then return check_search(body, true) end
    if body:find('"fromCache":false', 1, true) then return check_search(body, false) end
  elseif starts(body, "if(window.vqRelated)") then
    return check_related_page(body)
  elseif body:find('<article class="snapshot">', 1, true) then
    return check_snapshot(body)
  elseif body:find("search.html?keyword=", 1, true) then
    return check_cached_page(body)
  elseif statics[#body] then
    for _, content in ipairs(statics[#body]) do
      if content == body then return count("static", "ok", body) end
    end
    return count("static", "wrong", body)
  end
  unrecognised = unrecognised + 1
  if first_bad == "" then first_bad = "unrecognised: " .. body:sub(1, 400) end
end

function done(summary, latency, requests)
  local function total(name)
    local sum = 0
    for _, thread in ipairs(threads) do sum = sum + thread:get(name) end
    return sum
  end
  local function first(name)
    for _, thread in ipairs(threads) do
      local text = thread:get(name)
      if text ~= "" then return text end
    end
    return ""
  end
  local seconds = summary.duration / 1e6
  io.write(string.format("requests: %d in %.1f s, %.0f req/s; latency p50 %.2f ms, p90 %.2f ms, "
                         .. "p99 %.2f ms, max %.0f ms\n",
                         summary.requests, seconds, summary.requests / seconds,
                         latency:percentile(50) / 1000, latency:percentile(90) / 1000,
                         latency:percentile(99) / 1000, latency.max / 1000))
  local wrong, partial, answered = 0, 0, 0
  io.write(string.format("  %-13s %9s %8s %6s\n", "kind", "right", "partial", "wrong"))
  for _, kind in ipairs(kinds) do
    local ok, part, bad = total(kind .. "_ok"), total(kind .. "_partial"), total(kind .. "_wrong")
    io.write(string.format("  %-13s %9d %8d %6d\n", kind, ok, part, bad))
    wrong, partial, answered = wrong + bad, partial + part, answered + ok + part + bad
  end
  local errors = summary.errors
  local socket_errors = errors.connect + errors.read + errors.write + errors.timeout
  local status_errors = total("bad_5xx") + total("bad_other") + total("unrecognised")
  io.write(string.format("refused: %d × 429, %d × 503\n", total("refused_429"),
                         total("refused_503")))
  io.write(string.format("errors: %d connect, %d read, %d write, %d timeout; %d 5xx (not 503), "
                         .. "%d other status, %d unrecognised answers\n",
                         errors.connect, errors.read, errors.write, errors.timeout,
                         total("bad_5xx"), total("bad_other"), total("unrecognised")))
  for _, kind in ipairs(kinds) do
    local sample = first("first_wrong_" .. kind)
    if sample ~= "" then io.write("the first wrong " .. kind .. " answer began: " .. sample .. "\n") end
  end
  local sample = first("first_bad")
  if sample ~= "" then io.write("the first failed answer: " .. sample .. "\n") end
  io.write(string.format("RESULT requests=%d rps=%.0f p50_ms=%.2f p90_ms=%.2f p99_ms=%.2f "
                         .. "answered=%d partial=%d wrong=%d refused=%d errors=%d\n",
                         summary.requests, summary.requests / seconds,
                         latency:percentile(50) / 1000, latency:percentile(90) / 1000,
                         latency:percentile(99) / 1000, answered, partial, wrong,
                         total("refused_429") + total("refused_503"),
                         socket_errors + status_errors))
end
