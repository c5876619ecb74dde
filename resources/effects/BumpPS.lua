-- Pixel shaders of the per-light bump effects: the diffuse texture lit by one light through the
-- bump map, with a specular highlight, times the light's attenuation, and for light-mapped
-- materials times the light map. BumpPS returns a whole PixelShader element in ps_2_0.
--
-- Constants the pass declares: c0 LightMaterialDiffuse, c1 LightMaterialSpecular. Textures:
-- s0 diffuse, s1 bump, s2 light map. Inputs as BumpVS writes them.

-- The highlight's exponent: 8, the usual one, is three products; any other goes through pow;
-- 0 or less leaves the highlight out. Returns the constant definitions and the code.
local function Highlight(SpecularPow)
    local power = tonumber(SpecularPow) or 0
    if power <= 0 then
        return '', ''
    end
    local definitions = ''
    local text = 'nrm r6.xyz, t3\ndp3_sat r7.x, r2, r6\n'
    if power == 8 then
        text = text .. 'mul r7.x, r7.x, r7.x\nmul r7.x, r7.x, r7.x\nmul r7.x, r7.x, r7.x\n'
    else
        definitions = 'def c30, ' .. string.format('%.4f', power) .. ', 0, 0, 0\n'
        text = text .. 'pow r7.x, r7.x, c30.x\n'
    end
    -- No highlight on the side turned away from the light.
    return definitions, text .. 'mul r7.x, r7.x, r4.x\nmad r5.xyz, c1, r7.x, r5\n'
end

function BumpPS(SpecularPow, bLight)
    local text = 'ps_2_0\ndcl t0.xy\ndcl t1.xy\ndcl t2.xyz\ndcl t3.xyz\ndcl v0\n'
    if bLight then
        text = text .. 'dcl t4.xy\n'
    end
    text = text .. 'dcl_2d s0\ndcl_2d s1\n'
    if bLight then
        text = text .. 'dcl_2d s2\n'
    end
    local definitions, highlight = Highlight(SpecularPow)
    text = text .. definitions .. [[
def c31, 2, -1, 0, 1
texld r0, t0, s0
texld r1, t1, s1
mad r1.xyz, r1, c31.x, c31.y
nrm r2.xyz, r1
nrm r3.xyz, t2
dp3_sat r4.x, r2, r3
mul r5.xyz, r0, c0
mul r5.xyz, r5, r4.x
]]
    text = text .. highlight
    text = text .. 'mul r5.xyz, r5, v0\n'
    if bLight then
        text = text .. 'texld r8, t4, s2\nmul r5.xyz, r5, r8\n'
    end
    text = text .. 'mov r5.w, r0.w\nmov oC0, r5\n'
    return '<PixelShader>\n<Code><![CDATA[\n' .. text .. ']]></Code>\n</PixelShader>\n'
end
