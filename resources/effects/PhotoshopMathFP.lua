-- Blend modes of a texture colour with the material's diffuse colour, as ps_2_0 instructions that
-- the diffuse-mix effects print into their pixel shaders, with the colour-space helpers they use.
--
-- Register contract: the material diffuse colour m is in c0, the blended colour t in the register
-- the caller names; the helpers use the temporaries r6 to r11 and the constants that
-- BlendingModesPS defines (c24 to c26), so a shader keeps clear of those. A ps_2_0 instruction
-- reads one constant register at most, so c0 is first copied into a temporary where needed.

-- The constants every blend below reads; print once, before the first instruction.
function BlendingModesPS()
    return 'def c24, 0.5, 2, 1, 0\n' ..
        'def c25, 0.3, 0.59, 0.11, 0\n' ..
        'def c26, 0.0001, 0.4545454, 2.2, 0\n'
end

-- dst.x = the lightness of the colour in src (luminance weights 0.3, 0.59, 0.11).
function LuminancePS(dst, src)
    return 'dp3 ' .. dst .. '.x, ' .. src .. ', c25\n'
end

-- Colour from sRGB to linear light and back, by the usual 2.2 power.
function SrgbToLinearPS(var)
    local text = ''
    for _, component in ipairs({ 'x', 'y', 'z' }) do
        text = text .. 'max r6.' .. component .. ', ' .. var .. '.' .. component .. ', c26.x\n' ..
            'pow ' .. var .. '.' .. component .. ', r6.' .. component .. ', c26.z\n'
    end
    return text
end

function LinearToSrgbPS(var)
    local text = ''
    for _, component in ipairs({ 'x', 'y', 'z' }) do
        text = text .. 'max r6.' .. component .. ', ' .. var .. '.' .. component .. ', c26.x\n' ..
            'pow ' .. var .. '.' .. component .. ', r6.' .. component .. ', c26.y\n'
    end
    return text
end

-- Hue and saturation of the colour in c0 with the lightness of the one in var (the colour blend
-- of image editors): c0 moved to var's lightness, then brought back into 0..1 around it.
local function ColorBlend(var)
    return 'mov r11.xyz, c0\n' ..
        LuminancePS('r6', var) ..
        LuminancePS('r7', 'r11') ..
        'add r6.z, r6.x, -r7.x\n' ..
        'add r8.xyz, r11, r6.z\n' ..
        LuminancePS('r9', 'r8') ..
        'min r9.y, r8.x, r8.y\n' ..
        'min r9.y, r9.y, r8.z\n' ..
        'max r9.z, r8.x, r8.y\n' ..
        'max r9.z, r9.z, r8.z\n' ..
        -- below 0: L + (C - L) L / (L - min)
        'add r10.xyz, r8, -r9.x\n' ..
        'add r9.w, r9.x, -r9.y\n' ..
        'max r9.w, r9.w, c26.x\n' ..
        'rcp r9.w, r9.w\n' ..
        'mul r9.w, r9.w, r9.x\n' ..
        'mad r11.xyz, r10, r9.w, r9.x\n' ..
        'cmp r8.xyz, r9.y, r8, r11\n' ..
        -- above 1: L + (C - L) (1 - L) / (max - L)
        'add r10.xyz, r8, -r9.x\n' ..
        'add r9.w, r9.z, -r9.x\n' ..
        'max r9.w, r9.w, c26.x\n' ..
        'rcp r9.w, r9.w\n' ..
        'add r7.x, c24.z, -r9.x\n' ..
        'mul r9.w, r9.w, r7.x\n' ..
        'mad r11.xyz, r10, r9.w, r9.x\n' ..
        'add r7.y, c24.z, -r9.z\n' ..
        'cmp ' .. var .. '.xyz, r7.y, r8, r11\n'
end

local BLENDS = {
    -- 1 multiply: t m
    [1] = function(var)
        return 'mul ' .. var .. '.xyz, ' .. var .. ', c0\n'
    end,
    -- 2 overlay: 2 t m where t < 0.5, else 1 - 2 (1 - t)(1 - m)
    [2] = function(var)
        return 'mov r9.xyz, c0\n' ..
            'mul r6.xyz, ' .. var .. ', r9\n' ..
            'add r6.xyz, r6, r6\n' ..
            'add r7.xyz, c24.z, -' .. var .. '\n' ..
            'add r8.xyz, c24.z, -r9\n' ..
            'mul r7.xyz, r7, r8\n' ..
            'mad r7.xyz, r7, -c24.y, c24.z\n' ..
            'add r8.xyz, ' .. var .. ', -c24.x\n' ..
            'cmp ' .. var .. '.xyz, r8, r7, r6\n'
    end,
    -- 3 add: min(t + m, 1)
    [3] = function(var)
        return 'add_sat ' .. var .. '.xyz, ' .. var .. ', c0\n'
    end,
    -- 4 colour
    [4] = ColorBlend,
    -- 5 screen: 1 - (1 - t)(1 - m)
    [5] = function(var)
        return 'mov r8.xyz, c0\n' ..
            'add r6.xyz, c24.z, -' .. var .. '\n' ..
            'add r7.xyz, c24.z, -r8\n' ..
            'mad ' .. var .. '.xyz, r6, -r7, c24.z\n'
    end,
}

-- One blend of the colour in DiffuseVar with the material diffuse colour, by mix type 1 to 5;
-- nothing for any other type.
function PhotoshopBlend(DiffuseVar, MatDiffMixType)
    local blend = BLENDS[tonumber(MatDiffMixType)]
    if blend then
        return blend(DiffuseVar)
    end
end
