-- Does not load.
function (
