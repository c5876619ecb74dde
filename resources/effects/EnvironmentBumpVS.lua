-- The vertex shader of the environment-bump effects, printed by their Lua blocks: a VertexShader
-- element with a fixed declaration (position, normal and one coordinate pair in stream 0, tangent
-- and binormal in stream 1) and vs_1_1 code. bIsFrensel makes the reflection's share grow toward
-- grazing angles (a Fresnel term); otherwise it is a fixed share.
--
-- Constants the pass declares, in this order: c0-c3 WorldViewProjectionMatrix, c4-c7 WorldMatrix,
-- c8 EyePosition, c9 LightPosition, c10 LightMaterialDiffuse, c11 LightRangeValues,
-- c12 ShaderLightParameters. Outputs: oT0 uv, oT2-oT4 the rows of the tangent-to-world matrix,
-- oT5 the way to the eye, oT6 the way to the light in tangent space, oD0 the light's colour times
-- its attenuation and, in w, the share of the reflection.

local DECLARATION = [==[
<Declaration>
  <Stream>
    <Register Type="Float3" Number="0" Semantics="Position"/>
    <Register Type="Float3" Number="1" Semantics="Normal"/>
    <Register Type="Float2" Number="2" Semantics="TexCoord"/>
  </Stream>
  <Stream>
    <Register Type="Float4" Number="10" Semantics="Tangent"/>
    <Register Type="Float4" Number="11" Semantics="Binormal"/>
  </Stream>
</Declaration>
]==]

-- The code both kinds share up to the light's colour, then the share of the reflection of each
-- kind, then the coordinates.
local FRAME = [==[
vs_1_1
; tangent frame to the pixel shader: uv in oT0 (oT1 the light map's), the rows of the
; tangent-to-world matrix in oT2-oT4, the way to the eye in oT5, the way to the first light in
; tangent space in oT6, its colour times attenuation in oD0
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_tangent v10
dcl_binormal v11
def c95, 0, -1, 1, 0.0001
def c94, 0.9, 0.1, 0.35, 0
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
mov oT2.x, r1.x
mov oT2.y, r2.x
mov oT2.z, r3.x
mov oT3.x, r1.y
mov oT3.y, r2.y
mov oT3.z, r3.y
mov oT4.x, r1.z
mov oT4.y, r2.z
mov oT4.z, r3.z
add oT5.xyz, c8, -r0
add r4.xyz, c9, -r0
dp3 oT6.x, r4, r1
dp3 oT6.y, r4, r2
dp3 oT6.z, r4, r3
; d = |L|, attenuation 1 / (a0 + a1 d + a2 d^2), faded over the last part of the range
dp3 r5.x, r4, r4
rsq r5.y, r5.x
mul r5.x, r5.x, r5.y
mul r6.x, r5.x, c11.z
add r6.x, r6.x, c11.y
mul r6.x, r6.x, r5.x
add r6.x, r6.x, c11.x
max r6.x, r6.x, c95.w
rcp r6.x, r6.x
mul r6.y, r5.x, c12.y
add r6.y, r6.y, c12.z
add r6.y, r6.y, c95.y
max r6.y, r6.y, c95.x
min r6.y, r6.y, c95.z
mul r6.x, r6.x, r6.y
mul oD0.xyz, c10, r6.x
]==]

local FRESNEL_SHARE = [==[
; share of the reflection in oD0.w: 0.1 facing the eye to 1 at grazing angles
add r7.xyz, c8, -r0
dp3 r8.x, r7, r7
rsq r8.x, r8.x
mul r7.xyz, r7, r8.x
dp3 r8.x, r3, r3
rsq r8.x, r8.x
mul r9.xyz, r3, r8.x
dp3 r8.x, r7, r9
max r8.x, r8.x, c95.x
add r8.x, c95.z, -r8.x
mul r8.y, r8.x, r8.x
mul r8.y, r8.y, r8.y
mul r8.y, r8.y, c94.x
add oD0.w, r8.y, c94.y
]==]

local FIXED_SHARE = [==[
; a fixed share of the reflection in oD0.w
mov oD0.w, c94.z
]==]

local COORDINATES = 'mov oT0.xy, v2\n'

function EnvironmentBumpVS(bIsFrensel)
    local share = FIXED_SHARE
    if bIsFrensel then
        share = FRESNEL_SHARE
    end
    local code = FRAME .. share .. COORDINATES
    return '<VertexShader>\n' .. DECLARATION .. '<Code><![CDATA[\n' .. code .. ']]></Code>\n</VertexShader>\n'
end
