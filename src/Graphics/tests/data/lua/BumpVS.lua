-- A library file as the shipped ones are: globals that return description text.
LoadCount = (LoadCount or 0) + 1
Source = "resources"
os.setlocale("C", "collate")

function TexCoordIndexState(index)
    return '<TextureStageState State="TexCoordIndex" Value="' .. index .. '"/>'
end
