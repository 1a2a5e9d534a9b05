-- The same sieve as sieve.qs, for comparison with the script machine.
local limit = 200000
local flags = {}
local count = 0
for round = 1, 10 do
    count = 0
    for i = 2, limit do flags[i] = 1 end
    for i = 2, limit do
        if flags[i] ~= 0 then
            count = count + 1
            for j = i + i, limit, i do flags[j] = 0 end
        end
    end
end
print(count)
