-- Found through the pattern that takes the required name as it is.
function Mix(name)
    return "mix:" .. name
end
