// The harbour's water surface: the planar reflection blended with the environment cube by the
// height of the reflected ray, the view under the water refracted and fogged by the depth
// texture, three scrolling layers of one bump map, and fog. Every shader is assembly, so that
// the text needs no shader compiler. Macros: USE_REFRACTION_TEXTURE, USE_SPECULAR_PLANAR_TEXTURE;
// USE_SPECULAR_LIGHTSOURCE adds the light-source highlight pass (not used by the scene).

texture TextureDiffuse : TextureDiffuse;
texture TextureBump : TextureBump;
texture TextureReflection : TextureReflection;
textureCUBE TextureEnvironment : TextureEnvironment;
#ifdef USE_REFRACTION_TEXTURE
texture TextureDepth : TextureDepth;
texture TextureRefraction : TextureRefraction;
float RefractIntensityPixel : RefractIntensityPixel = 0.2;
float4 RefractFogColor : RefractFogColor = {0, 1, 0, 1};
float RefractAttenuation : RefractAttenuation = 1;
#endif
#ifdef USE_SPECULAR_PLANAR_TEXTURE
texture TextureSpecular : TextureSpecular;
#endif

float4x4 MatrixWorldViewProjection : MatrixWorldViewProjection;
float4x4 MatrixWorld : MatrixWorld;
float4 EyePosition : EyePosition;
float4 BumpTexCoordDispl1 : BumpTexCoordDispl1;
float4 BumpTexCoordDispl2 : BumpTexCoordDispl2;
float4 BumpTexCoordDispl3 : BumpTexCoordDispl3;
float4 ProjectionScale : ProjectionScale = {0.5, 0.5, 1, 1};
float4 ProjectionShift : ProjectionShift;
float4 FogColor : FogColor = {1, 0, 0, 1};
float4 ReflectShadeColor : ReflectShadeColor = {1, 1, 1, 1};
float4 RefractShadeColor : RefractShadeColor = {1, 1, 1, 1};
float BumpTexCoordTile : BumpTexCoordTile = 1;
float ReflectIntensityPixel : ReflectIntensityPixel = 0.1;
float FresnelPow : FresnelPow = 3;
float FogDensity2 : FogDensity2;
float PlanarVsCubemapFactor : PlanarVsCubemapFactor = 2;

#ifdef USE_SPECULAR_LIGHTSOURCE
float4 LightPosition : LightPosition;
float4 LightColor : LightColor = {1, 1, 1, 1};
float SpecularPower : SpecularPower = 32;
float SpecularLevel : SpecularLevel = 1;
#endif

sampler BumpSampler = sampler_state
{
    Texture = <TextureBump>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

sampler ReflectionSampler = sampler_state
{
    Texture = <TextureReflection>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler EnvironmentSampler = sampler_state
{
    Texture = <TextureEnvironment>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

#ifdef USE_REFRACTION_TEXTURE
sampler DepthSampler = sampler_state
{
    Texture = <TextureDepth>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler RefractionSampler = sampler_state
{
    Texture = <TextureRefraction>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};
#endif

#ifdef USE_SPECULAR_PLANAR_TEXTURE
sampler SpecularSampler = sampler_state
{
    Texture = <TextureSpecular>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};
#endif

technique main
{
    pass p0
    {
        AlphaBlendEnable = False;
        AlphaTestEnable = False;

        VertexShaderConstant4[0] = <MatrixWorldViewProjection>;
        VertexShaderConstant4[4] = <MatrixWorld>;
        VertexShaderConstant1[8] = <EyePosition>;
        VertexShaderConstant1[9] = <BumpTexCoordDispl1>;
        VertexShaderConstant1[10] = <BumpTexCoordDispl2>;
        VertexShaderConstant1[11] = <BumpTexCoordDispl3>;
        VertexShaderConstant1[12] = <BumpTexCoordTile>;
        VertexShaderConstant1[13] = <FogDensity2>;

        PixelShaderConstant1[0] = <ProjectionShift>;
        PixelShaderConstant1[1] = <ProjectionScale>;
        PixelShaderConstant1[2] = <ReflectIntensityPixel>;
        PixelShaderConstant1[3] = <ReflectShadeColor>;
        PixelShaderConstant1[4] = <RefractShadeColor>;
        PixelShaderConstant1[5] = <FogColor>;
        PixelShaderConstant1[6] = <FresnelPow>;
        PixelShaderConstant1[7] = <PlanarVsCubemapFactor>;
#ifdef USE_REFRACTION_TEXTURE
        PixelShaderConstant1[8] = <RefractIntensityPixel>;
        PixelShaderConstant1[9] = <RefractFogColor>;
        PixelShaderConstant1[10] = <RefractAttenuation>;
#endif

        Sampler[0] = (BumpSampler);
        Sampler[1] = (ReflectionSampler);
        Sampler[2] = (EnvironmentSampler);
#ifdef USE_REFRACTION_TEXTURE
        Sampler[3] = (DepthSampler);
        Sampler[4] = (RefractionSampler);
#endif
#ifdef USE_SPECULAR_PLANAR_TEXTURE
        Sampler[5] = (SpecularSampler);
#endif

        VertexShader = asm
        {
            vs_1_1
            ; c0-c3 view-projection, c4-c7 world (both sent as columns), c8 eye,
            ; c9-c11 bump offsets, c12.x bump tile, c13.x fog density squared
            dcl_position v0
            dcl_normal v1
            dcl_texcoord v2
            def c14, 2, 4, 8, -1.442695
            m4x4 r0, v0, c4
            m4x4 r1, v0, c0
            mov oPos, r1
            ; the clip position, for the screen-to-texture mapping of the pixel shader
            mov oT3, r1
            ; the three bump layers: (uv * tile + offset n) * 2, 4 and 8
            mul r2.xy, v2, c12.x
            add r3.xy, r2, c9
            mul oT0.xy, r3, c14.x
            add r3.xy, r2, c10
            mul oT1.xy, r3, c14.y
            add r3.xy, r2, c11
            mul oT2.xy, r3, c14.z
            ; the ray from the eye, and fog 1 / exp(distance^2 * density^2) in its w
            add r4.xyz, r0, -c8
            mov oT4.xyz, r4
            dp3 r5.x, r4, r4
            mul r5.x, r5.x, c13.x
            mul r5.x, r5.x, c14.w
            exp r6, r5.x
            mov oT4.w, r6.x
        };

        PixelShader = asm
        {
            ps_2_0
            ; c0 projection shift, c1 projection scale (halved), c2.x reflection intensity,
            ; c3 reflection shade, c4 refraction shade, c5 fog colour, c6.x Fresnel power,
            ; c7.x planar against cube map, c8.x refraction intensity, c9 refraction fog colour,
            ; c10.x refraction attenuation
            def c30, 2, -3, 0.5, 1
            def c29, -1.442695, 0, 0, 0
            dcl t0.xy
            dcl t1.xy
            dcl t2.xy
            dcl t3
            dcl t4
            dcl_2d s0
            dcl_2d s1
            dcl_cube s2
#ifdef USE_REFRACTION_TEXTURE
            dcl_2d s3
            dcl_2d s4
#endif
#ifdef USE_SPECULAR_PLANAR_TEXTURE
            dcl_2d s5
#endif
            ; the normal of the three bump layers
            texld r0, t0, s0
            texld r1, t1, s0
            texld r2, t2, s0
            add r0, r0, r1
            add r0, r0, r2
            mad r0, r0, c30.x, c30.y
            nrm r1.xyz, r0
            mov r1.w, c29.y
            ; screen position to texture space: (xy / w + shift) * scale, + 0.5 below
            rcp r2.w, t3.w
            mul r2, t3, r2.w
            add r2, r2, c0
            mul r2, r2, c1
            ; the planar reflection, moved by the normal
            add r3, r2, c30.z
            mad r3, r1, c2.x, r3
            texld r4, r3, s1
            ; the reflected ray picks the environment; low rays see the planar reflection
            nrm r5.xyz, t4
            mov r5.w, c29.y
            dp3 r6.x, r5, r1
            add r6.y, r6.x, r6.x
            mad r7, r1, -r6.y, r5
            texld r0, r7, s2
            mul_sat r6.z, r7.z, c7.x
            lrp r8, r6.z, r0, r4
            mul r4, r8, c3
#ifdef USE_REFRACTION_TEXTURE
            ; the view under the water, y flipped, moved by the normal as far as the water is deep
            mov r7, r2
            mov r7.y, -r2.y
            add r7, r7, c30.z
            texld r8, r7, s3
            mul r9, r1, c8.x
            mad r9, r9, r8.x, r7
            texld r10, r9, s3
            texld r11, r9, s4
            ; fades to the fog colour by exp(-attenuation * the larger depth)
            max r8.x, r8.x, r10.x
            mul r8.x, r8.x, c10.x
            mul r8.x, r8.x, c29.x
            exp r8.x, r8.x
            lrp r10, r8.x, r11, c9
            mul r11, r10, c4
#else
            mov r11, c4
#endif
            ; Fresnel: (1 - cos)^power of reflection over refraction
            add_sat r6.w, c30.w, r6.x
            pow r6.w, r6.w, c6.x
            lrp r0, r6.w, r4, r11
            lrp r2, t4.w, r0, c5
#ifdef USE_SPECULAR_PLANAR_TEXTURE
            texld r9, r3, s5
            add r2, r2, r9
#endif
            mov r2.w, c30.w
            mov oC0, r2
        };
    }
#ifdef USE_SPECULAR_LIGHTSOURCE
    // The light source's highlight, added over the surface.
    pass p1
    {
        AlphaBlendEnable = True;
        SrcBlend = One;
        DestBlend = One;
        AlphaTestEnable = False;

        VertexShaderConstant4[0] = <MatrixWorldViewProjection>;
        VertexShaderConstant4[4] = <MatrixWorld>;
        VertexShaderConstant1[8] = <EyePosition>;
        VertexShaderConstant1[9] = <BumpTexCoordDispl1>;
        VertexShaderConstant1[10] = <BumpTexCoordDispl2>;
        VertexShaderConstant1[12] = <BumpTexCoordTile>;
        VertexShaderConstant1[13] = <LightPosition>;
        PixelShaderConstant1[0] = <LightColor>;
        PixelShaderConstant1[1] = <SpecularPower>;
        PixelShaderConstant1[2] = <SpecularLevel>;
        Sampler[0] = (BumpSampler);

        VertexShader = asm
        {
            vs_1_1
            ; c0-c3 view-projection, c4-c7 world, c8 eye, c9-c10 bump offsets, c12.x bump tile,
            ; c13 light position
            dcl_position v0
            dcl_normal v1
            dcl_texcoord v2
            def c14, 2, 4, 8, 0
            m4x4 r0, v0, c4
            m4x4 oPos, v0, c0
            mul r2.xy, v2, c12.x
            add r3.xy, r2, c9
            mul oT0.xy, r3, c14.x
            add r3.xy, r2, c10
            mul oT1.xy, r3, c14.y
            ; from the eye to the point, and from the point to the light
            add oT2.xyz, r0, -c8
            add oT3.xyz, c13, -r0
        };

        PixelShader = asm
        {
            ps_2_0
            ; c0 light colour, c1.x specular power, c2.x specular level
            def c30, 2, -2, 0, 1
            dcl t0.xy
            dcl t1.xy
            dcl t2.xyz
            dcl t3.xyz
            dcl_2d s0
            texld r0, t0, s0
            texld r1, t1, s0
            add r0, r0, r1
            mad r0, r0, c30.x, c30.y
            nrm r1.xyz, r0
            nrm r2.xyz, t2
            nrm r3.xyz, t3
            ; the view ray reflected about the normal, against the direction to the light
            dp3 r4.x, r2, r1
            add r4.x, r4.x, r4.x
            mad r5.xyz, r1, -r4.x, r2
            dp3_sat r6.x, r5, r3
            pow r6.x, r6.x, c1.x
            mul r6.x, r6.x, c2.x
            mul r7, c0, r6.x
            mov r7.w, c30.w
            mov oC0, r7
        };
    }
#endif
}
