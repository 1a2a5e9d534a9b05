-- The same rounds as arith_loop.qs, for comparison with the script machine.
local s = 0
for i = 0, 50000000 - 1 do
    s = s + (i % 1000) * (i % 1000) % 7
end
print(s)
