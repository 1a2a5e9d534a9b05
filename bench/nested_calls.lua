-- The same calls as nested_calls.qs, for comparison with the script machine.
local function two(a, b) return a + b end
local function three(a, b, c) return two(a, b) + c end
local function four(a, b, c, d) return three(a, b, c) - two(c, d) end
local function outer(a, b) return four(a, b, a, b) + three(b, a, 1) end

local s = 0
for i = 0, 2000000 - 1 do
    s = (s + outer(i, i % 7)) % 1000000
end
print(s)
