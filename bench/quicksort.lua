-- The same sort as quicksort.qs, for comparison with the script machine (in the Lua that
-- both lua5.4 and LuaJIT read).
local data = {}
local count = 100000

local function sort(low, high)
    while low < high do
        local pivot = data[math.floor((low + high) / 2)]
        local i, j = low, high
        while i <= j do
            while data[i] < pivot do i = i + 1 end
            while data[j] > pivot do j = j - 1 end
            if i <= j then
                data[i], data[j] = data[j], data[i]
                i = i + 1
                j = j - 1
            end
        end
        if j - low < high - i then
            sort(low, j)
            low = i
        else
            sort(i, high)
            high = j
        end
    end
end

local check = 0
for round = 0, 9 do
    local seed = 12345 + round
    for k = 0, count - 1 do
        seed = (seed * 75 + 74) % 65537
        data[k] = seed
    end
    sort(0, count - 1)
    for k = 0, count - 1, 1000 do check = (check + data[k]) % 1000003 end
end
print(check)
