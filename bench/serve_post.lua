-- wrk script of bench_serve.sh: POST /identify with one of eight 4 KiB bodies (the files
-- body1 to body8 in $BODIES), in turn.
local dir = os.getenv("BODIES")
local bodies = {}
for i = 1, 8 do
  local f = assert(io.open(dir .. "/body" .. i, "rb"))
  bodies[i] = f:read("*a")
  f:close()
end
local n = 0
request = function()
  n = n % #bodies + 1
  return wrk.format("POST", "/identify", {["Content-Type"] = "application/octet-stream"}, bodies[n])
end
