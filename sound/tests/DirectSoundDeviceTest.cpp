// The DirectSound device under Wine (the null sound device of the test scripts): its start
// with the device report, the failure of each start-up step through a fake device, a second
// start, COM pairing, the listener's axes and factors, the primary mute, the speaker
// sentences and the volume conversions.
#include "FakeDirectSound.h"
#include "TestLog.h"

#include <Engine/Sound/DirectSoundDevice.h>

#include <gtest/gtest.h>

namespace
{
// Runs the DirectSound module against a fake that records each call and can be told to fail a
// named one. A test usually sets up failures, starts the device with InitDirectSound, then
// compares return values, the module's globals, the fake's recorded calls and the log text taken
// by a CLogWatch. The module and the fake both keep their state outside the fixture, so SetUp and
// TearDown must leave nothing behind: a device that outlived its test would be kept by the next
// InitDirectSound and no start-up step would run.
class DirectSoundDeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the create function is put in, so that failures and calls of an earlier
        // test cannot reach this one.
        FakeSound().Reset();
        SetDirectSoundCreateFunction(FakeDirectSoundCreate8);
    }
    void TearDown() override
    {
        // The release comes first, while the fake is still in place, because it makes recorded
        // calls itself; the last Reset then drops those too. This also runs after an ASSERT has
        // left a test early.
        ReleaseDirectSound();
        SetDirectSoundCreateFunction(nullptr);
        FakeSound().Reset();
    }

    // The desktop window always exists, so the tests need no window or message loop of their own.
    static HWND Window() { return GetDesktopWindow(); }

    // Whether this thread is out of COM: an apartment of another kind can be entered then.
    static bool ComEndedOnThisThread()
    {
        // S_OK means that this thread had no apartment. S_FALSE would mean that it is already
        // multithreaded, and RPC_E_CHANGED_MODE that the single-threaded apartment of the device
        // start is still open.
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // S_FALSE counts as an entry too and must be balanced, so the test is SUCCEEDED here
        // although only S_OK gives true below.
        if (SUCCEEDED(hr))
            CoUninitialize();
        return hr == S_OK;
    }

    // Lets a vector be written inside an argument list or a table row.
    static D3DVECTOR Vector(float x, float y, float z)
    {
        D3DVECTOR v;
        v.x = x;
        v.y = y;
        v.z = z;
        return v;
    }
};

TEST_F(DirectSoundDeviceTest, StartsAndReportsTheDevice)
{
    // Made before the start, since the report is written during InitDirectSound.
    const CLogWatch log;
    ASSERT_EQ(S_OK, InitDirectSound(Window()));
    EXPECT_NE(nullptr, g_pDS);
    EXPECT_EQ(g_pDS, GetDirectSound());
    EXPECT_NE(nullptr, g_pDSBPrimary);
    EXPECT_NE(nullptr, g_pDSListener);

    EXPECT_TRUE(log.Has(" Sound device: Primary Sound Driver\n")) << log.Text();
    EXPECT_TRUE(log.Has(" Device module: \n"));
    // Only the order and the beginnings are compared for the buffer counts, as their numbers
    // depend on the device.
    EXPECT_TRUE(log.InOrder({" Sound device parameters:\n", "  supports primary sound buffers with 16-bit samples\n",
                             "  supports stereo primary buffers\n",
                             "  supports sample rates from 100 Hz to 200000 Hz\n",
                             "  number of unallocated static buffers ", "  maximum number of static buffers ",
                             "  number of unallocated 3-D buffers ", "  maximum number of static 3-D buffers ",
                             "The audio is played through stereo speakers.\n"}))
        << log.Text();
    EXPECT_EQ(100u, g_DSCaps.dwMinSecondarySampleRate);
    EXPECT_EQ(200000u, g_DSCaps.dwMaxSecondarySampleRate);
    // Priority level is what allows SetFormat on the primary buffer; at the normal level
    // DirectSound refuses it.
    EXPECT_EQ(1u, FakeSound().CallsOf("SetCooperativeLevel").size());
    EXPECT_EQ(FormatSoundCall("SetCooperativeLevel(%lu)", static_cast<unsigned long>(DSSCL_PRIORITY)),
              FakeSound().CallsOf("SetCooperativeLevel")[0]);
    // The first attempt asks for volume control as well, which the mute needs. The 3-D flag is
    // required for the listener interface, which is queried from this buffer.
    EXPECT_EQ(FormatSoundCall("CreateSoundBuffer(0x%lx, 0)",
                              static_cast<unsigned long>(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME)),
              FakeSound().CallsOf("CreateSoundBuffer")[0]);

    // The format is read back from the buffer rather than from the request. The last two figures
    // follow from the others: 2 channels * 16 bits / 8 = 4 bytes a frame, and 44100 * 4 = 176400
    // bytes a second.
    WAVEFORMATEX format = {};
    ASSERT_EQ(DS_OK, g_pDSBPrimary->GetFormat(&format, sizeof(format), nullptr));
    EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
    EXPECT_EQ(2, format.nChannels);
    EXPECT_EQ(44100u, format.nSamplesPerSec);
    EXPECT_EQ(16, format.wBitsPerSample);
    EXPECT_EQ(4, format.nBlockAlign);
    EXPECT_EQ(176400u, format.nAvgBytesPerSec);
    // DirectSound rejects a listener record whose dwSize is not filled in, and this global is the
    // one sent whole with each pose.
    EXPECT_EQ(sizeof(DS3DLISTENER), g_DS3DListener.dwSize);
    EXPECT_FLOAT_EQ(1.0f, g_DS3DListener.flDistanceFactor);
}

TEST_F(DirectSoundDeviceTest, EachFailingStepIsLoggedAndReturned)
{
    // The result column differs from hr where the start goes on in spite of the failure. Log names
    // can differ from the constants used here because some share a value: DSERR_OUTOFMEMORY is
    // E_OUTOFMEMORY and DSERR_GENERIC is E_FAIL.
    const struct
    {
        const char* call;
        HRESULT hr;
        HRESULT result;
        const char* line;
    } cases[] = {
        {"DirectSoundCreate8", DSERR_NODRIVER, DSERR_NODRIVER,
         "  InitDirectSound error: DirectSoundCreate8 returned DSERR_NODRIVER\n"},
        {"SetCooperativeLevel", DSERR_ALLOCATED, DSERR_ALLOCATED,
         "  InitDirectSound error: SetCooperativeLevel returned DSERR_ALLOCATED\n"},
        {"CreateSoundBuffer", DSERR_OUTOFMEMORY, DSERR_OUTOFMEMORY,
         "  InitDirectSound error: CreateSoundBuffer returned E_OUTOFMEMORY\n"},
        {"QueryInterface", E_NOINTERFACE, E_NOINTERFACE,
         "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned E_NOINTERFACE\n"},
        {"SetFormat", DSERR_BADFORMAT, DSERR_BADFORMAT, "  InitDirectSound error: SetFormat returned DSERR_BADFORMAT\n"},
        // These two only lose a part of the report.
        {"DeviceGetCaps", DSERR_GENERIC, S_OK, "  GetSoundDeviceBufferCaps error: GetCaps returned E_FAIL\n"},
        {"GetSpeakerConfig", DSERR_GENERIC, S_OK,
         "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned E_FAIL\n"},
    };
    for (const auto& row : cases)
    {
        FakeSound().Reset();
        // Without a count the failure stays in force for each call of that name, so both attempts
        // at the primary buffer fail in the CreateSoundBuffer row.
        FakeSound().Fail(row.call, row.hr);
        const CLogWatch log;
        EXPECT_EQ(row.result, InitDirectSound(Window())) << row.call;
        EXPECT_TRUE(log.Has(row.line)) << row.call << "\n" << log.Text();
        // Only the CreateSoundBuffer row has this code. Its first attempt, with volume control,
        // logs a line of its own before the plain attempt fails and gives the result.
        if (row.hr == DSERR_OUTOFMEMORY)
        {
            EXPECT_TRUE(log.Has("  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned "
                                "E_OUTOFMEMORY\n"));
        }
        // The report still gets a sentence when the configuration cannot be read.
        if (std::string(row.call) == "GetSpeakerConfig")
        {
            EXPECT_TRUE(log.Has("unknown speaker config\n"));
        }
        // The report is written even so, from a record of zeros and not from figures of an earlier
        // start.
        if (std::string(row.call) == "DeviceGetCaps")
        {
            EXPECT_TRUE(log.Has("  supports sample rates from 0 Hz to 0 Hz\n"));
        }
        // Needed between rows: after DeviceGetCaps the start counts as whole, so without a release
        // the GetSpeakerConfig row would get S_OK from the kept device and its failing step would
        // never be called.
        ReleaseDirectSound();
    }
}

TEST_F(DirectSoundDeviceTest, PrimaryBufferWithoutVolumeControlStillStarts)
{
    // The fake refuses any buffer asked for with this flag, so the first attempt fails and the
    // second, without it, succeeds.
    FakeSound().m_dwRefusedBufferFlags = DSBCAPS_CTRLVOLUME;
    const CLogWatch log;
    ASSERT_EQ(S_OK, InitDirectSound(Window()));
    EXPECT_TRUE(log.Has("  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned "
                        "DSERR_CONTROLUNAVAIL\n"));
    // The line of the first attempt reads "CreateSoundBuffer with", so this text would match only
    // a failure of the second.
    EXPECT_FALSE(log.Has("  InitDirectSound error: CreateSoundBuffer returned"));
    const std::vector<std::string> creations = FakeSound().CallsOf("CreateSoundBuffer");
    ASSERT_EQ(2u, creations.size());
    EXPECT_EQ(FormatSoundCall("CreateSoundBuffer(0x%lx, 0)",
                              static_cast<unsigned long>(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D)),
              creations[1]);
    EXPECT_NE(nullptr, g_pDSListener);

    // Without volume control the mute's calls fail, silently.
    const CLogWatch muteLog;
    // Each toggle still calls SetVolume, hence the count of 2, but its failure is not logged. A
    // watch of its own keeps the start-up lines out of the comparison with the empty text.
    TogglePrimaryBufferMute();
    TogglePrimaryBufferMute();
    EXPECT_EQ(2u, FakeSound().Count("SetVolume"));
    EXPECT_EQ("", muteLog.Text());
}

TEST_F(DirectSoundDeviceTest, PrimaryMuteAndReleaseGiveTheVolumeBack)
{
    ASSERT_EQ(S_OK, InitDirectSound(Window()));
    // DirectSound volumes run from -10000 to 0, so 1 can never be read back and a GetVolume that
    // wrote nothing would show.
    LONG volume = 1;
    TogglePrimaryBufferMute();
    EXPECT_TRUE(g_bPrimaryMuted);
    g_pDSBPrimary->GetVolume(&volume);
    EXPECT_EQ(DSBVOLUME_MIN, volume);
    TogglePrimaryBufferMute();
    EXPECT_FALSE(g_bPrimaryMuted);
    g_pDSBPrimary->GetVolume(&volume);
    EXPECT_EQ(g_lPrimaryVolume, volume);

    // Released while muted: the start-up volume comes back before the buffer goes.
    TogglePrimaryBufferMute();
    // From here the list holds the calls of the release alone, so that indexes 0 and 1 are its
    // first two steps.
    FakeSound().m_Calls.clear();
    // Copied beforehand, so that the comparison does not rest on what the release leaves in the
    // global.
    const LONG startVolume = g_lPrimaryVolume;
    ReleaseDirectSound();
    const std::vector<std::string>& calls = FakeSound().m_Calls;
    // An ASSERT, because the two lines below index the list.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(FormatSoundCall("SetVolume(primary, %ld)", static_cast<long>(startVolume)), calls[0]);
    EXPECT_EQ("ReleaseBuffer(primary)", calls[1]);
    EXPECT_FALSE(g_bPrimaryMuted);
}

TEST_F(DirectSoundDeviceTest, SecondStartKeepsAWholeDeviceAndRetriesAFailedOne)
{
    ASSERT_EQ(S_OK, InitDirectSound(Window()));
    IDirectSound8* const pFirst = g_pDS;
    EXPECT_EQ(S_OK, InitDirectSound(Window()));
    EXPECT_EQ(pFirst, g_pDS);
    // The second start returned before creating anything.
    EXPECT_EQ(1u, FakeSound().Count("DirectSoundCreate8"));
    // COM must have been entered once for the two starts, or this single release would leave the
    // apartment open.
    ReleaseDirectSound();
    EXPECT_TRUE(ComEndedOnThisThread());

    // A start that failed half way leaves its objects; the next start lets them go first.
    FakeSound().Reset();
    // The count of 1 makes only the first SetFormat fail; the retry below gets through.
    FakeSound().Fail("SetFormat", DSERR_BADFORMAT, 1);
    EXPECT_EQ(DSERR_BADFORMAT, InitDirectSound(Window()));
    // The half-made device stays in the global, so a non-null g_pDS alone does not mean a complete
    // start.
    EXPECT_NE(nullptr, g_pDS);
    EXPECT_EQ(S_OK, InitDirectSound(Window()));
    const std::vector<std::string>& calls = FakeSound().m_Calls;
    const auto released = std::find(calls.begin(), calls.end(), "ReleaseDevice()");
    // Searched from the release onwards, which skips the creation of the first start. Finding one
    // here proves the order: old device released, then new one created.
    const auto created = std::find(released, calls.end(), "DirectSoundCreate8()");
    EXPECT_NE(calls.end(), released);
    EXPECT_NE(calls.end(), created);
    EXPECT_EQ(2u, FakeSound().Count("DirectSoundCreate8"));
    EXPECT_NE(nullptr, g_pDSListener);

    // Two starts, one release: COM is ended all the same.
    ReleaseDirectSound();
    EXPECT_TRUE(ComEndedOnThisThread());
}

// While nothing may be heard the device goes (so that the system's mixer stops) with its
// primary buffer and listener; the thaw makes them again quietly for the same window, with
// the listener's pose and factors, the primary volume and its mute as they were. A thaw that
// fails stays frozen and the next one tries again; the release ends a frozen device too.
TEST_F(DirectSoundDeviceTest, FrozenDeviceComesBackAsItWas)
{
    ASSERT_EQ(S_OK, InitDirectSound(Window()));
    // The factors, the pose and the mute are all moved off their defaults, so that a thaw which
    // merely started afresh would be noticed below.
    EXPECT_EQ(DS_OK, SetDistanceFactor(0.5f));
    EXPECT_EQ(DS_OK, SetRolloffFactor(2.0f));
    EXPECT_EQ(DS_OK, SetListenerParameters(Vector(1, 2, 3), Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), 0.0f));
    TogglePrimaryBufferMute();

    FakeSound().m_Calls.clear();
    EXPECT_EQ(S_OK, FreezeDirectSound());
    EXPECT_TRUE(IsDirectSoundFrozen());
    EXPECT_EQ(nullptr, GetDirectSound());
    EXPECT_EQ(nullptr, g_pDSBPrimary);
    EXPECT_EQ(nullptr, g_pDSListener);
    // The whole list is compared: no SetVolume is sent although the device is muted. The order
    // differs from ReleaseDirectSound, which restores the volume and then lets the buffer go
    // before the listener.
    EXPECT_EQ((std::vector<std::string>{"ReleaseListener()", "ReleaseBuffer(primary)", "ReleaseDevice()"}),
              FakeSound().m_Calls);
    EXPECT_EQ(S_OK, FreezeDirectSound()) << "a second freeze changes nothing";

    // Fails once, so the second thaw can succeed without a Reset of the fake.
    FakeSound().Fail("DirectSoundCreate8", DSERR_NODRIVER, 1);
    {
        const CLogWatch log;
        EXPECT_EQ(DSERR_NODRIVER, ThawDirectSound());
        EXPECT_TRUE(log.Has("  ThawDirectSound error: the sound device did not start again: DSERR_NODRIVER\n"));
    }
    EXPECT_TRUE(IsDirectSoundFrozen());
    EXPECT_EQ(nullptr, GetDirectSound());

    // Drops the calls of the failed thaw; the count of SetCooperativeLevel further down is then
    // that of the successful one.
    FakeSound().m_Calls.clear();
    const CLogWatch log;
    ASSERT_EQ(S_OK, ThawDirectSound());
    EXPECT_FALSE(IsDirectSoundFrozen());
    EXPECT_FALSE(log.Has(" Sound device parameters:\n")) << "no second device report";
    ASSERT_NE(nullptr, GetDirectSound());
    ASSERT_NE(nullptr, g_pDSListener);
    EXPECT_FLOAT_EQ(0.5f, GetDistanceFactor());
    DS3DLISTENER listener = {};
    // GetAllParameters needs the size filled in by the caller.
    listener.dwSize = sizeof(listener);
    ASSERT_EQ(DS_OK, g_pDSListener->GetAllParameters(&listener));
    EXPECT_FLOAT_EQ(2.0f, listener.flRolloffFactor);
    // The position was given as (1, 2, 3); y and z change places, so DirectSound's y is 3. The
    // front (0, 1, 0) likewise becomes (0, 0, 1).
    EXPECT_FLOAT_EQ(3.0f, listener.vPosition.y) << "scene axes to DirectSound axes";
    EXPECT_FLOAT_EQ(1.0f, listener.vOrientFront.z);
    LONG volume = 0;
    g_pDSBPrimary->GetVolume(&volume);
    EXPECT_EQ(DSBVOLUME_MIN, volume) << "still muted";
    EXPECT_EQ(1u, FakeSound().Count("SetCooperativeLevel"));
    // A single toggle unmutes, so the mute flag came through the freeze together with the silent
    // volume.
    TogglePrimaryBufferMute();
    g_pDSBPrimary->GetVolume(&volume);
    EXPECT_EQ(g_lPrimaryVolume, volume);
    EXPECT_EQ(S_OK, ThawDirectSound()) << "a second thaw changes nothing";

    // Released while frozen: the lines as always, and the next start is a whole new one.
    ASSERT_EQ(S_OK, FreezeDirectSound());
    {
        const CLogWatch released;
        // The three lines are logged although the freeze has already let the objects go and the
        // globals are null.
        EXPECT_EQ(S_OK, ReleaseDirectSound());
        EXPECT_TRUE(released.InOrder({" Release g_pDSBPrimary\n", " Release g_pDSListener\n", " Release g_pDS\n"}));
    }
    EXPECT_FALSE(IsDirectSoundFrozen());
    EXPECT_TRUE(ComEndedOnThisThread());
}

TEST_F(DirectSoundDeviceTest, ComStartFailureIsReported)
{
    // The thread is put in a multithreaded apartment first; the single-threaded one the device
    // start asks for then fails with RPC_E_CHANGED_MODE.
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    const CLogWatch log;
    EXPECT_EQ(RPC_E_CHANGED_MODE, InitDirectSound(Window()));
    EXPECT_TRUE(log.Has("  InitDirectSound error: CoInitialize returned ")) << log.Text();
    EXPECT_EQ(nullptr, g_pDS);
    ReleaseDirectSound();
    // The release does not end the apartment this test entered itself.
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // Two calls, for the two successful entries at the start of the test and just above.
    CoUninitialize();
    CoUninitialize();
}

TEST_F(DirectSoundDeviceTest, ReleaseWithoutDeviceLogsItsLines)
{
    const CLogWatch log;
    // Releasing with nothing started is allowed and succeeds, which TearDown relies on after tests
    // that released already.
    EXPECT_EQ(S_OK, ReleaseDirectSound());
    EXPECT_TRUE(log.InOrder({" Release g_pDSBPrimary\n", " Release g_pDSListener\n", " Release g_pDS\n"}));
    EXPECT_EQ(nullptr, g_pDS);
    EXPECT_EQ(nullptr, g_pDSBPrimary);
    EXPECT_EQ(nullptr, g_pDSListener);
}

TEST_F(DirectSoundDeviceTest, ListenerTakesSceneAxesAndKeepsItsFactors)
{
    ASSERT_EQ(S_OK, InitDirectSound(Window()));
    EXPECT_EQ(DS_OK, SetDistanceFactor(0.5f));
    EXPECT_EQ(DS_OK, SetRolloffFactor(2.0f));

    // The scene's y and z change places on the way to DirectSound: (1, 2, 3) must arrive as (1, 3,
    // 2). Components that differ tell the swap from a plain copy.
    const struct
    {
        D3DVECTOR scene;
        D3DVECTOR sound;
    } axes[] = {
        {Vector(1, 2, 3), Vector(1, 3, 2)},
        {Vector(-4, 0, 7.5f), Vector(-4, 7.5f, 0)},
        {Vector(0, 0, 1), Vector(0, 1, 0)},
    };
    for (const auto& row : axes)
    {
        // The same vector in every slot but the top one, which must stay orthogonal to the front.
        const D3DVECTOR top = Vector(row.scene.z == 0 ? 0 : 1, 0, 0);
        ASSERT_EQ(DS_OK, SetListenerParameters(row.scene, row.scene, row.scene, top, 0.0f));
        DS3DLISTENER sent = {};
        sent.dwSize = sizeof(sent);
        ASSERT_EQ(DS_OK, g_pDSListener->GetAllParameters(&sent));
        EXPECT_FLOAT_EQ(row.sound.x, sent.vPosition.x);
        EXPECT_FLOAT_EQ(row.sound.y, sent.vPosition.y);
        EXPECT_FLOAT_EQ(row.sound.z, sent.vPosition.z);
        EXPECT_FLOAT_EQ(row.sound.y, sent.vVelocity.y);
        EXPECT_FLOAT_EQ(row.sound.z, sent.vVelocity.z);
        // Read from the module's own record, because DirectSound may adjust the orientation it is
        // given, so the values it returns need not be the ones sent.
        EXPECT_FLOAT_EQ(row.sound.y, g_DS3DListener.vOrientFront.y);
        EXPECT_FLOAT_EQ(0.0f, sent.flDopplerFactor);
        // Sent again with the whole record.
        EXPECT_FLOAT_EQ(0.5f, sent.flDistanceFactor);
        EXPECT_FLOAT_EQ(2.0f, sent.flRolloffFactor);
    }
    EXPECT_FLOAT_EQ(0.5f, GetDistanceFactor());

    ReleaseDirectSound();
    // Without a listener: E_FAIL, the record is kept all the same.
    EXPECT_EQ(E_FAIL, SetDistanceFactor(0.25f));
    EXPECT_FLOAT_EQ(0.25f, g_DS3DListener.flDistanceFactor);
    EXPECT_EQ(E_FAIL, SetListenerParameters(Vector(5, 6, 7), Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), 0.0f));
    EXPECT_FLOAT_EQ(7.0f, g_DS3DListener.vPosition.y);
    // The getter asks the listener and not the record: it gives 0 here while the record holds
    // 0.25.
    EXPECT_FLOAT_EQ(0.0f, GetDistanceFactor());
}

TEST_F(DirectSoundDeviceTest, ListenerFailuresAreLoggedAndTheRecordKept)
{
    ASSERT_EQ(S_OK, InitDirectSound(Window()));
    const CLogWatch log;
    FakeSound().Fail("SetDistanceFactor", DSERR_INVALIDPARAM, 1);
    EXPECT_EQ(DSERR_INVALIDPARAM, SetDistanceFactor(3.0f));
    // The record keeps the value that DirectSound refused, so it can differ from what the listener
    // really uses.
    EXPECT_FLOAT_EQ(3.0f, g_DS3DListener.flDistanceFactor);
    EXPECT_TRUE(log.Has("  SetDistanceFactor error: SetDistanceFactor returned E_INVALIDARG\n"));
    FakeSound().Fail("SetRolloffFactor", DSERR_INVALIDPARAM, 1);
    EXPECT_EQ(DSERR_INVALIDPARAM, SetRolloffFactor(4.0f));
    EXPECT_FLOAT_EQ(4.0f, g_DS3DListener.flRolloffFactor);
    EXPECT_TRUE(log.Has("  SetRolloffFactor error: SetRolloffFactor returned E_INVALIDARG\n"));
    FakeSound().Fail("GetDistanceFactor", DSERR_INVALIDCALL, 1);
    // Here 0 stands for a failed read; the record still says 3.
    EXPECT_FLOAT_EQ(0.0f, GetDistanceFactor());
    EXPECT_TRUE(log.Has("  GetDistanceFactor error: GetDistanceFactor returned DSERR_INVALIDCALL\n"));

    // The pose is applied without a line of its own.
    FakeSound().Fail("ListenerSetAllParameters", DSERR_INVALIDCALL, 1);
    // A new watch, since the one above already holds the three error lines.
    const CLogWatch poseLog;
    EXPECT_EQ(DSERR_INVALIDCALL,
              SetListenerParameters(Vector(1, 2, 3), Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), 0.0f));
    EXPECT_EQ("", poseLog.Text());
}

TEST_F(DirectSoundDeviceTest, SpeakerSentences)
{
    const std::string stereo = "The audio is played through stereo speakers.\n";
    // The low part of a configuration names the arrangement, and DSSPEAKER_COMBINED puts the arc
    // in degrees above it. For stereo the arc adds a sentence only for 5, 10, 20 and 180; with 90
    // or no arc the stereo sentence stands alone, with its line end.
    const struct
    {
        DWORD config;
        std::string sentence;
    } cases[] = {
        {DSSPEAKER_DIRECTOUT, "The audio is passed through directly, without being configured for speakers."},
        {DSSPEAKER_HEADPHONE, "The audio is played through headphones."},
        {DSSPEAKER_MONO, "The audio is played through a single speaker."},
        {DSSPEAKER_QUAD, "The audio is played through quadraphonic speakers."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 20), stereo + "The speakers are directed over an arc of 20 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 10), stereo + "The speakers are directed over an arc of 10 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 5), stereo + "The speakers are directed over an arc of 5 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 180), stereo + "The speakers are directed over an arc of 180 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 90), stereo},
        {DSSPEAKER_STEREO, stereo},
        {DSSPEAKER_SURROUND, "The audio is played through surround speakers."},
        {DSSPEAKER_5POINT1,
         "The audio is played through a speaker arrangement of five surround speakers with a subwoofer."},
        {DSSPEAKER_7POINT1,
         "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer."},
        {DSSPEAKER_7POINT1_SURROUND, "unknown speaker config"},
        {DSSPEAKER_5POINT1_SURROUND, "unknown speaker config"},
        {0x2A, "unknown speaker config"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.sentence, DescribeSpeakerConfig(row.config)) << std::hex << row.config;

    // Must come before the start: without a device there is nothing to ask, and the fallback
    // sentence is returned.
    EXPECT_EQ("unknown speaker config", GetSoundDeviceSpeakerConfig());
    ASSERT_EQ(S_OK, InitDirectSound(Window()));
    // Makes the fake answer with the configuration given on the next line.
    FakeSound().m_bSpeakerConfigSet = true;
    FakeSound().m_dwSpeakerConfig = DSSPEAKER_HEADPHONE;
    EXPECT_EQ("The audio is played through headphones.", GetSoundDeviceSpeakerConfig());
}

TEST_F(DirectSoundDeviceTest, VolumeConversions)
{
    // The rows follow 5000 * log10(percent / 100), rounded, in hundredths of a decibel: 50 gives
    // 5000 * -0.30103 = -1505 and 10 gives -5000. At 1 the formula reaches the floor of -10000,
    // where 0 and below are held as well; above 100 the result stays 0.
    const struct
    {
        int percent;
        LONG volume;
    } toDirectSound[] = {
        {0, -10000}, {1, -10000}, {2, -8495}, {10, -5000}, {30, -2614}, {50, -1505},
        {80, -485},  {100, 0},    {101, 0},   {250, 0},    {-5, -10000},
    };
    for (const auto& row : toDirectSound)
        EXPECT_EQ(row.volume, VolumePercentToDirectSound(row.percent)) << row.percent;

    // The way back is 100 * 10^(volume / 5000), rounded: -5000 gives 10. The floor is a case of
    // its own: -10000 and less give 0, while -9999 still gives 1.
    const struct
    {
        LONG volume;
        int percent;
    } toPercent[] = {{-10000, 0}, {-12000, 0}, {0, 100}, {-1505, 50}, {-5000, 10}, {-9999, 1}};
    for (const auto& row : toPercent)
        EXPECT_EQ(row.percent, DirectSoundToVolumePercent(row.volume)) << row.volume;

    // Every percent from 2 comes back as itself (1 % is already silence).
    for (int percent = 2; percent <= 100; ++percent)
        EXPECT_EQ(percent, DirectSoundToVolumePercent(VolumePercentToDirectSound(percent))) << percent;
}
}
