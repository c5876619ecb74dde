/*
 * Loads environment maps from named image files and checks which pixels land on which cube face,
 * when a finished cube is shared and who holds it. Each test puts files in an in-memory storage,
 * passes a record of names to LoadTextures, then looks at the map, the process-wide cube cache and
 * the reference counts. Device calls pass through a recording fake to a real device, so a call can
 * be made to fail while loaded faces still hold real pixels. The fixture builds this chain before
 * each test and undoes it afterwards, because the cache and the state manager outlive a test.
 */
#include <Engine/Graphics/TexMap.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

#include "TestDevice.h"
#include "TestLog.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// All seven differ, so a swapped or repeated face shows up. The first six belong to the faces in
// order; the seventh colours the extra image of the seven-name test.
const D3DCOLOR FACE_COLOURS[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF808080};

TextureMapRecord Record(const std::vector<std::string>& names)
{
    TextureMapRecord record;
    record.textures = names;
    // The same 4 x 4 as the images made in SetUp, and the size behind the byte count expected in
    // the first test.
    record.width = 4;
    record.height = 4;
    return record;
}

// The colour (without alpha) of a face's first pixel, or 0xDEADBEEF.
DWORD FaceColour(IDirect3DCubeTexture9* pCube, int face)
{
    IDirect3DSurface9* pSurface = nullptr;
    // Cannot be mistaken for a pixel: a colour that was read has its top byte masked to 0, while
    // this one has 0xDE there.
    DWORD colour = 0xDEADBEEF;
    if (pCube && SUCCEEDED(pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &pSurface)))
    {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            colour = *static_cast<const DWORD*>(locked.pBits) & 0xFFFFFF;
            pSurface->UnlockRect();
        }
        // GetCubeMapSurface hands out a reference of its own. Keeping it would upset the exact
        // reference counts the tests compare.
        pSurface->Release();
    }
    return colour;
}

// The references a texture has now (one is added and given back to count them).
ULONG References(IUnknown* pObject)
{
    // Release returns the count after its own decrement, so the added reference is not in the
    // result. The pointer is not checked here; callers make sure of it first.
    pObject->AddRef();
    return pObject->Release();
}

// Environment maps loaded on the real device behind a recording one; the cube cache is
// emptied after every test.
class TexMapCubeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs, with m_pScene
        // possibly empty.
        ASSERT_TRUE(CTestDevice::Reset());
        m_pFake.reset(new DisplayFakeDevice(CTestDevice::Get()));
        // The manager must get the fake before the scene and any map use it, or their calls would
        // bypass the recording and the injected failures.
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
        ForgetTextureFormatSupport();
        m_pScene.reset(new TestScene(m_pFake.get()));
        for (int i = 0; i < 7; ++i)
            m_Files.Add(Name(i), MakeImageFile(CTestDevice::Get(), 4, 4, FACE_COLOURS[i]));
    }
    void TearDown() override
    {
        // The scene lets go of its textures before the cube cache and the state manager do. The
        // fake is a member, destroyed after TearDown, so the device is still there for all of
        // these steps.
        m_pScene.reset();
        CubeTextureCache::Clear();
        ForgetTextureFormatSupport();
        CDeviceStateManager::DeleteInstance();
    }

    static std::string Name(int i) { return "face" + std::to_string(i) + ".png"; }
    // Names(0, 3) gives face0.png to face2.png; Names(6, 1) gives just face6.png.
    static std::vector<std::string> Names(int first, int count)
    {
        std::vector<std::string> names;
        for (int i = first; i < first + count; ++i)
            names.push_back(Name(i));
        return names;
    }
    std::vector<BYTE> CubeFile() const { return MakeCubeFile(4, FACE_COLOURS); }

    std::unique_ptr<DisplayFakeDevice> m_pFake;
    std::unique_ptr<TestScene> m_pScene;
    MemoryStorage m_Files;
    // Left empty, so that every name has to come from the file storage.
    SceneTextureImages m_NoImages;
};
}

TEST_F(TexMapCubeTest, SixImagesFillTheFacesInOrder)
{
    // Taken before the load, because the test below needs the growth and not the absolute figure.
    const int created = CDeviceStateManager::Instance().GetCreatedTextureMemory();
    EnvironmentMap map;
    map.LoadTextures(Record(Names(0, 6)), m_NoImages, *m_pScene, "");
    ASSERT_NE(nullptr, map.m_pCubeTexture);
    EXPECT_TRUE(map.m_bCubeComplete);
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(FACE_COLOURS[face] & 0xFFFFFF, FaceColour(map.m_pCubeTexture, face)) << face;
    // Name 0 serves twice: the plain frame-0 texture and the positive-X face.
    ASSERT_EQ(1u, map.GetFrames().size());
    EXPECT_EQ(D3DRTYPE_TEXTURE, map.GetFrames()[0]->GetType());
    EXPECT_EQ(map.m_pCubeTexture, CubeTextureCache::Find("face0.png"));
    EXPECT_EQ(map.m_pCubeTexture, map.GetTexture());
    // A cube is looked up by a direction, so three coordinates are passed on, generated from the
    // camera-space reflection vector.
    EXPECT_EQ(static_cast<DWORD>(D3DTTFF_COUNT3), map.GetTransformFlags());
    EXPECT_EQ(static_cast<DWORD>(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR), map.GetTexCoordIndex());
    // Six faces of 4 x 4 pixels at 4 bytes, one level each: 384. The plain frame's 64 bytes are
    // not part of this difference.
    EXPECT_EQ(6 * 4 * 4 * 4, CDeviceStateManager::Instance().GetCreatedTextureMemory() - created);
    EXPECT_EQ(2u, References(map.m_pCubeTexture)) << "the map and the cube cache";
}

TEST_F(TexMapCubeTest, WithSevenNamesTheFirstIsOnlyAPlainTexture)
{
    EnvironmentMap seven;
    std::vector<std::string> names = Names(6, 1);
    const std::vector<std::string> faces = Names(0, 6);
    // The list is now face6, face0 to face5: the extra image in front, the cube faces shifted up
    // by one.
    names.insert(names.end(), faces.begin(), faces.end());
    seven.LoadTextures(Record(names), m_NoImages, *m_pScene, "sky");
    ASSERT_NE(nullptr, seven.m_pCubeTexture);
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(FACE_COLOURS[face] & 0xFFFFFF, FaceColour(seven.m_pCubeTexture, face)) << face;
    EXPECT_EQ(1u, seven.GetFrames().size());
    EXPECT_TRUE(seven.m_bCubeComplete);
    // The key is the prefix and the first name, although that first image is on no face.
    EXPECT_EQ(seven.m_pCubeTexture, CubeTextureCache::Find("skyface6.png"));
}

TEST_F(TexMapCubeTest, AnIncompleteCubeIsBoundButNeverCached)
{
    EnvironmentMap map;
    map.LoadTextures(Record(Names(0, 3)), m_NoImages, *m_pScene, "");
    ASSERT_NE(nullptr, map.m_pCubeTexture);
    for (int face = 0; face < 3; ++face)
        EXPECT_EQ(FACE_COLOURS[face] & 0xFFFFFF, FaceColour(map.m_pCubeTexture, face)) << face;
    EXPECT_FALSE(map.m_bCubeComplete);
    // A cached partial cube would be handed to later maps with three faces unfilled. The count of
    // 1 below confirms that the map is its sole owner.
    EXPECT_FALSE(CubeTextureCache::Contains("face0.png"));
    EXPECT_EQ(map.m_pCubeTexture, map.GetTexture());
    EXPECT_EQ(1u, References(map.m_pCubeTexture));
}

TEST_F(TexMapCubeTest, ALaterMapTakesTheFinishedCubeAfterItsFirstFile)
{
    std::unique_ptr<EnvironmentMap> first(new EnvironmentMap);
    first->LoadTextures(Record(Names(0, 6)), m_NoImages, *m_pScene, "");
    IDirect3DCubeTexture9* pCube = first->m_pCubeTexture;
    ASSERT_NE(nullptr, pCube);
    // This reference keeps pCube valid for the counts below, after both maps and the cache have
    // let go.
    pCube->AddRef();
    {
        EnvironmentMap second;
        second.LoadTextures(Record(Names(0, 6)), m_NoImages, *m_pScene, "");
        EXPECT_EQ(pCube, second.m_pCubeTexture);
        EXPECT_TRUE(second.m_bCubeComplete);
        EXPECT_FALSE(second.m_bLastTextureNew) << "its first file came from the scene cache";
        ASSERT_EQ(1u, second.GetFrames().size());
        EXPECT_EQ(first->GetFrames()[0], second.GetFrames()[0]);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(1, m_Files.Opens(Name(i))) << "no further file is read";
        EXPECT_EQ(4u, References(pCube)) << "two maps, the cache and this test";
    }
    EXPECT_EQ(3u, References(pCube));
    first.reset();
    EXPECT_EQ(2u, References(pCube)) << "the cache keeps the cube it hands out";
    CubeTextureCache::Clear();
    // The count fell from 4 to 3 with the second map, to 2 with the first and to 1 with the cache,
    // so this last release destroys the cube.
    EXPECT_EQ(0u, pCube->Release());
}

TEST_F(TexMapCubeTest, ADdsFileGivesTheWholeCubeAndNoFrame)
{
    m_Files.Add("sky.dds", CubeFile());
    m_Files.Add("SKY2.DDS", CubeFile());
    IDirect3DCubeTexture9* pFirst = nullptr;
    {
        EnvironmentMap map;
        map.LoadTextures(Record({"sky.dds"}), m_NoImages, *m_pScene, "");
        pFirst = map.m_pCubeTexture;
        ASSERT_NE(nullptr, pFirst);
        EXPECT_TRUE(map.m_bCubeComplete);
        EXPECT_FALSE(map.HasTextures());
        for (int face = 0; face < 6; ++face)
            EXPECT_EQ(FACE_COLOURS[face] & 0xFFFFFF, FaceColour(pFirst, face)) << face;
        EXPECT_EQ(pFirst, CubeTextureCache::Find("sky.dds"));
        // Made once, held by the map and the cache: released as often as referenced.
        EXPECT_EQ(2u, References(pFirst));
        // Keeps the first cube alive after its cache entry is replaced, so its address cannot be
        // reused and the comparison with the new cube means something.
        pFirst->AddRef();

        EnvironmentMap upper;
        upper.LoadTextures(Record({"SKY2.DDS"}), m_NoImages, *m_pScene, "");
        EXPECT_NE(nullptr, upper.m_pCubeTexture);
        EXPECT_FALSE(upper.HasTextures());

        // Another map naming the same file makes a cube of its own and replaces the entry.
        EnvironmentMap again;
        again.LoadTextures(Record({"sky.dds"}), m_NoImages, *m_pScene, "");
        ASSERT_NE(nullptr, again.m_pCubeTexture);
        EXPECT_NE(pFirst, again.m_pCubeTexture);
        EXPECT_EQ(again.m_pCubeTexture, CubeTextureCache::Find("sky.dds"));
        EXPECT_EQ(2u, References(pFirst)) << "the replaced entry gave its reference back";
    }
    EXPECT_EQ(0u, pFirst->Release()) << "nothing else holds the first cube";
}

// A cube file that is refused, by its header or by D3DX, binds nothing and says so in the
// line of the other kinds.
TEST_F(TexMapCubeTest, ARejectedDdsFileBindsNothingAndIsLogged)
{
    std::vector<BYTE> manyLevels = CubeFile();
    // Sets the header flag that marks the level count at offset 28 as valid, then writes an absurd
    // count there.
    PutWord(manyLevels, 8, GetWord(manyLevels, 8) | 0x20000);
    PutWord(manyLevels, 28, 0x80000005);
    std::vector<BYTE> flat = MakeDxtFile(4, 4, 1, true);   // a plain texture: D3DX refuses it as a cube
    const struct
    {
        const char* name;
        std::vector<BYTE> file;
        // A null result leaves the error code unchecked; the start of the line is still compared.
        const char* result;
    } cases[] = {
        {"broken.dds", std::vector<BYTE>(200, 0x5A), "D3DXERR_INVALIDDATA"},
        {"levels.dds", manyLevels, "D3DXERR_INVALIDDATA"},
        {"flat.dds", flat, nullptr},
    };
    for (const auto& c : cases)
    {
        m_Files.Add(c.name, c.file);
        EnvironmentMap map;
        const CLogWatch log;
        map.LoadTextures(Record({c.name}), m_NoImages, *m_pScene, "");
        const std::string line = std::string("Error loading texture ") + c.name + ": ";
        EXPECT_EQ(0u, log.Lines().find(line)) << log.Lines();
        if (c.result)
            EXPECT_EQ(line + c.result + "\n", log.Lines());
        EXPECT_EQ(nullptr, map.m_pCubeTexture) << c.name;
        // The name is remembered with an empty entry. Contains tells this apart from a name that
        // was not tried, while Find returns null.
        EXPECT_TRUE(CubeTextureCache::Contains(c.name)) << c.name;
        EXPECT_EQ(nullptr, CubeTextureCache::Find(c.name)) << c.name;
        EXPECT_EQ(nullptr, map.GetTexture()) << c.name;
    }
}

TEST_F(TexMapCubeTest, ACubeThatCannotBeMadeLeavesTheMapWithoutOne)
{
    m_pFake->Fail("CreateCubeTexture", E_OUTOFMEMORY);
    EnvironmentMap map;
    const CLogWatch log;
    map.LoadTextures(Record(Names(0, 6)), m_NoImages, *m_pScene, "");
    EXPECT_EQ("Warning: Can't create cube environment map!\n", log.Lines()) << "once: the map is complete then";
    EXPECT_EQ(nullptr, map.m_pCubeTexture);
    // Complete means that loading has finished, not that a cube exists, so the pointer has to be
    // tested separately.
    EXPECT_TRUE(map.m_bCubeComplete);
    EXPECT_FALSE(map.HasTextures());
    EXPECT_FALSE(CubeTextureCache::Contains("face0.png"));
    EXPECT_EQ(static_cast<DWORD>(D3DTTFF_COUNT2), map.GetTransformFlags());
}

TEST_F(TexMapCubeTest, FilesThatCannotBeReadStillLetTheCubeComplete)
{
    m_Files.Add("bad.png", std::vector<BYTE>(100, 0x33));
    std::vector<std::string> names = Names(0, 6);
    // Position 0 is both the plain texture and a face; position 3 is a face and nothing else.
    names[0] = "bad.png";
    names[3] = "bad.png";
    EnvironmentMap map;
    const CLogWatch log;
    map.LoadTextures(Record(names), m_NoImages, *m_pScene, "");
    const std::string text = log.Lines();
    // The log holds a source line number, so fragments are searched for instead of comparing the
    // whole text.
    EXPECT_NE(std::string::npos, text.find("TexMap_Cube.cpp, line ")) << text;
    EXPECT_NE(std::string::npos, text.find("Error creating EnvironmentMap bad.png: D3DXERR_INVALIDDATA\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Error: D3DXERR_INVALIDDATA\n")) << text;
    ASSERT_NE(nullptr, map.m_pCubeTexture);
    EXPECT_TRUE(map.m_bCubeComplete);
    // The last face has its colour, so loading went on past both unreadable files.
    EXPECT_EQ(FACE_COLOURS[5] & 0xFFFFFF, FaceColour(map.m_pCubeTexture, 5));
    EXPECT_FALSE(map.HasTextures()) << "no plain texture for an unreadable first file";
}
