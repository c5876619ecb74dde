-- Vertex shaders of the per-light bump effects, printed by their Lua blocks for each material's
-- texture-coordinate indices. BumpVS returns a whole VertexShader element: a two-stream
-- declaration (position, normal and one coordinate pair per index up to the largest in stream 0,
-- tangent and binormal in stream 1) and vs_1_1 code.
--
-- Constants the pass declares, in this order: c0-c3 WorldViewProjectionMatrix, c4-c7 WorldMatrix,
-- c8 EyePosition, c9 LightPosition, c10 LightRangeValues, c11 ShaderLightParameters.
-- Outputs: oT0 diffuse uv, oT1 bump uv, oT2 the way to the light and oT3 the half way to the eye,
-- both in tangent space, oT4 the light map's uv, oD0 the light's attenuation.
os.setlocale("windows-1251", "collate")

-- One Register element of a vertex declaration.
function VSRegister(Type, Number, Semantics)
    return '<Register Type="' .. Type .. '" Number="' .. Number .. '" Semantics="' .. Semantics .. '"/> \n'
end

-- An index as a coordinate set of the mesh: 0 to 7, or -1 for none.
local function CoordinateSet(index)
    index = math.floor(tonumber(index) or 0)
    if index < 0 then
        return -1
    end
    return math.min(index, 7)
end

local ATTENUATION = [[
; d = |L|, attenuation 1 / (a0 + a1 d + a2 d^2), faded over the last part of the range
dp3 r5.x, r4, r4
rsq r5.y, r5.x
mul r5.x, r5.x, r5.y
mul r6.x, r5.x, c10.z
add r6.x, r6.x, c10.y
mul r6.x, r6.x, r5.x
add r6.x, r6.x, c10.x
max r6.x, r6.x, c95.w
rcp r6.x, r6.x
mul r6.y, r5.x, c11.y
add r6.y, r6.y, c11.z
add r6.y, r6.y, c95.y
max r6.y, r6.y, c95.x
min r6.y, r6.y, c95.z
mul r6.x, r6.x, r6.y
]]

local BODY = [[
dcl_tangent v10
dcl_binormal v11
def c95, 0, -1, 1, 0.0001
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
dp4 r0.x, v0, c4
dp4 r0.y, v0, c5
dp4 r0.z, v0, c6
dp3 r1.x, v10, c4
dp3 r1.y, v10, c5
dp3 r1.z, v10, c6
dp3 r2.x, v11, c4
dp3 r2.y, v11, c5
dp3 r2.z, v11, c6
dp3 r3.x, v1, c4
dp3 r3.y, v1, c5
dp3 r3.z, v1, c6
add r4.xyz, c9, -r0
dp3 oT2.x, r4, r1
dp3 oT2.y, r4, r2
dp3 oT2.z, r4, r3
; half way between the light and the eye
dp3 r7.x, r4, r4
rsq r7.x, r7.x
mul r7.xyz, r4, r7.x
add r8.xyz, c8, -r0
dp3 r9.x, r8, r8
rsq r9.x, r9.x
mad r9.xyz, r8, r9.x, r7
dp3 oT3.x, r9, r1
dp3 oT3.y, r9, r2
dp3 oT3.z, r9, r3
]]

function BumpVS(DiffuseTexCoordIndex, BumpTexCoordIndex, LightTexCoordIndex)
    local diffuse = math.max(CoordinateSet(DiffuseTexCoordIndex), 0)
    local bump = math.max(CoordinateSet(BumpTexCoordIndex), 0)
    local light = CoordinateSet(LightTexCoordIndex)
    local last = math.max(diffuse, bump, light)

    local declaration = { '<Declaration>\n<Stream>\n', VSRegister('Float3', 0, 'Position'),
        VSRegister('Float3', 1, 'Normal') }
    local inputs = { 'vs_1_1\n', 'dcl_position v0\n', 'dcl_normal v1\n' }
    for set = 0, last do
        table.insert(declaration, VSRegister('Float2', 2 + set, 'TexCoord'))
        table.insert(inputs, 'dcl_texcoord' .. set .. ' v' .. (2 + set) .. '\n')
    end
    table.insert(declaration, '</Stream>\n<Stream>\n')
    table.insert(declaration, VSRegister('Float4', 10, 'Tangent'))
    table.insert(declaration, VSRegister('Float4', 11, 'Binormal'))
    table.insert(declaration, '</Stream>\n</Declaration>\n')

    local outputs = 'mov oD0, r6.x\nmov oT0.xy, v' .. (2 + diffuse) .. '\nmov oT1.xy, v' .. (2 + bump) .. '\n'
    if light >= 0 then
        outputs = outputs .. 'mov oT4.xy, v' .. (2 + light) .. '\n'
    end
    return '<VertexShader>\n' .. table.concat(declaration) .. '<Code><![CDATA[\n' .. table.concat(inputs) ..
        BODY .. ATTENUATION .. outputs .. ']]></Code>\n</VertexShader>\n'
end
