-- The pixel shader of the environment-bump effects, printed by their Lua blocks: the diffuse
-- texture lit by the first light through the bump map and by the ambient light, plus the
-- surroundings of the environment cube reflected about the bumped normal, in the share the
-- vertex shader hands on. A PixelShader element in ps_2_0.
--
-- Constants the pass declares: c0 LightMaterialAmbient. Textures: s0 diffuse, s1 bump,
-- s2 environment cube. Inputs as EnvironmentBumpVS writes them.

local CODE = [==[
ps_2_0
dcl t0.xy
dcl t2.xyz
dcl t3.xyz
dcl t4.xyz
dcl t5.xyz
dcl t6.xyz
dcl v0
dcl_2d s0
dcl_2d s1
dcl_cube s2
def c31, 2, -1, 0, 1
texld r1, t0, s1
; the tangent-space normal of the bump map, and the way to the light
mad r1.xyz, r1, c31.x, c31.y
nrm r2.xyz, r1
nrm r3.xyz, t6
dp3_sat r4.x, r2, r3
; the normal in the world, and the view reflected about it
dp3 r6.x, t2, r2
dp3 r6.y, t3, r2
dp3 r6.z, t4, r2
nrm r7.xyz, r6
nrm r8.xyz, t5
dp3 r9.x, r7, r8
add r9.x, r9.x, r9.x
mad r10.xyz, r7, r9.x, -r8
; cube maps stand with the world's z as their y
mov r11.x, r10.x
mov r11.y, r10.z
mov r11.z, r10.y
texld r0, t0, s0
texld r6, r11, s2
; the diffuse texture under the first light and the ambient light, plus the reflection
mad r4.xyz, v0, r4.x, c0
mul r5.xyz, r0, r4
mad r5.xyz, r6, v0.w, r5
mov r5.w, r0.w
mov oC0, r5
]==]

function EnvironmentBumpPS()
    return '<PixelShader>\n<Code><![CDATA[\n' .. CODE .. ']]></Code>\n</PixelShader>\n'
end
