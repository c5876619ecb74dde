// A short testing-mode run of the scene player at each graphics quality: the units of the
// quality's tuning numbers are all there, the water's material copies end with their effects,
// and the log holds no failure line but those a normal run under Wine always writes (no music
// library, no specular occluder list, the first missing shadow box, no fonts for the debug
// overlay, no power policies). It needs the player: the counts and the log come from the whole
// loading and the first second of frames. The player runs once per process: ctest runs each
// quality in a program of its own (--gtest_filter, player/CMakeLists.txt).
#include "HarbourViewPlayer.h"
#include "LogFailures.h"

#include <Engine/Environment/ShallowWater.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitController.h>
#include <Engine/Units/UnitManager.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace harbour_view;

namespace
{
// One second of frames (the fade-in is still on: the picture is not looked at).
const char* const TESTING_SWITCH = "/TESTINGMODE=1,1,0";

// The failure lines of a normal run, each as a whole line.
const std::regex EXPECTED_FAILURES[] = {
    // No BASS library beside the program: the music plays through its own players.
    std::regex("Loading bass library FAILED!"),
    // The program carries no specular occluder list (asked for at water levels 1 and 2).
    std::regex("Error: Failed to open strings file name \"SpecularOccluders\\.txt\"\\."),
    // The shadow boxes are numbered 01 to 03: the list ends at the first missing number.
    std::regex("Error: trying to add NULL as shadow volume\\. Volume name: \"Shadow_box04\""),
    // The debug overlay's font files are not carried.
    std::regex("CDebugInfo: FAILED to find any fonts"),
    // Wine has no power policies.
    std::regex("PM: GetCurrentPowerPolicies call failed! Error code: \\d+"),
};

struct Units
{
    int people = 0, horses = 0, riders = 0;
    std::vector<std::string> walkers, standers;
};

// The quality's units with the tuning defaults: the level's people; its horses, the first four
// with riders; a walker on each of the four streets and a stander on each of the six places as
// far as the level's numbers go. With fewer people than figures a walker whose figure is not in
// the harbour copies an added one (at quality 1 the monk's and the pikeman's streets).
struct Quality
{
    int quality;
    int people, horses, riders;
    std::vector<std::string> walkers;
    int standers;
};
// Each street's walker copies the street's own figure once all fifteen are in the harbour.
const std::vector<std::string> OWN_WALKERS = {"_Unit_male01_WalkingUnit_1", "_Unit_monk01_WalkingUnit_2",
                                              "_Unit_female01_WalkingUnit_3", "_Unit_pikeman01_WalkingUnit_4"};
const Quality QUALITIES[] = {
    {0, 0, 0, 0, {}, 0},
    {1, 10, 3, 3,
     {"_Unit_male01_WalkingUnit_1", "_Unit_female01_WalkingUnit_2", "_Unit_female01_WalkingUnit_3",
      "_Unit_female03_WalkingUnit_4"},
     4},
    {2, 20, 4, 4, OWN_WALKERS, 6},
    {3, 30, 5, 4, OWN_WALKERS, 6},
    {4, 40, 6, 4, OWN_WALKERS, 6},
};

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A water copy of a material as the last frame left it.
struct WaterCopy
{
    std::string name, effect;
    bool bReady = false;
};

// The player at a fixed quality that notes, at each frame, who the units are and what the
// water's material copies draw with (the run ends by releasing the scene).
class CQualityRunPlayer : public CHarbourViewPlayer
{
public:
    explicit CQualityRunPlayer(int quality) : CHarbourViewPlayer(TESTING_SWITCH, quality) {}

    HRESULT RenderScene() override
    {
        const HRESULT hr = CHarbourViewPlayer::RenderScene();
        ++m_nFrames;
        m_bUnitsInitialised = m_pUnitController && m_pUnitController->IsInitialised();
        m_Units = CountUnits();
        m_WaterCopies.clear();
        for (const auto* pClones : {&m_Water.GetAboveWaterClones(), &m_Water.GetUnderwaterClones()})
            for (const ShallowWater::CloneRecord& record : *pClones)
                for (size_t i = 0; i < record.m_ClonedMaterials.size(); ++i)
                    if (Material* pCopy = record.m_ClonedMaterials[i])
                    {
                        // Brought up to date as the passes do: a failed choice would be logged.
                        const bool bReady = pCopy->GetTechnique() != nullptr;
                        m_WaterCopies.push_back({pCopy->GetName(), pCopy->GetEffect().GetName(), bReady});
                    }
        m_nWaterPassMaterials = static_cast<int>(m_WaterPassMaterials.size());
        return hr;
    }

    Units CountUnits() const
    {
        Units units;
        UnitManager* pManager = m_pUnitController ? m_pUnitController->GetUnitManager() : nullptr;
        if (!pManager)
            return units;
        for (CUnit* pUnit : pManager->GetUnits())
        {
            const std::string& name = pUnit->GetName();
            if (name.find("_WalkingUnit_") != std::string::npos)
                units.walkers.push_back(name);
            else if (name.find("_StandingUnit_") != std::string::npos)
                units.standers.push_back(name);
            else if (EndsWith(name, "master"))
                ++units.riders;
            else if (name.compare(0, 11, "Unit_horse_") == 0)
                ++units.horses;
            else if (name[0] == '_')
                ++units.people;
        }
        return units;
    }

    int m_nFrames = 0;
    bool m_bUnitsInitialised = false;
    Units m_Units;
    std::vector<WaterCopy> m_WaterCopies;
    int m_nWaterPassMaterials = 0;
};
}

class VeskarondPlayerQualityRun : public testing::TestWithParam<Quality>
{
};

TEST_P(VeskarondPlayerQualityRun, TheQualitysUnitsAndACleanLog)
{
    const Quality& quality = GetParam();
    static bool bPlayerRan = false;
    if (bPlayerRan)
        GTEST_SKIP() << "the player runs once per process: choose one quality with --gtest_filter";
    bPlayerRan = true;
    SetLogsRootDir();
    const CLocalAnalytics analytics;
    std::srand(1);
    int exitCode = -1, graphicsQuality = -1, frames = 0, waterPassMaterials = 0;
    bool bUnitsInitialised = false;
    Units units;
    std::vector<WaterCopy> waterCopies;
    {
        CQualityRunPlayer player(quality.quality);
        if (SUCCEEDED(player.Create(GetModuleHandleA(nullptr))))
            exitCode = player.Run();
        player.ReleaseWindow();
        graphicsQuality = player.m_GraphicsQuality;
        frames = player.m_nFrames;
        bUnitsInitialised = player.m_bUnitsInitialised;
        units = player.m_Units;
        waterCopies = player.m_WaterCopies;
        waterPassMaterials = player.m_nWaterPassMaterials;
    }
    DeleteLogsRootDir();
    const std::string log = ReadTestFile(LOG_NAME);
    EXPECT_EQ(0, exitCode) << log;
    EXPECT_EQ(quality.quality, graphicsQuality);
    EXPECT_EQ(25, frames);

    EXPECT_TRUE(bUnitsInitialised) << log;
    EXPECT_EQ(quality.people, units.people);
    EXPECT_EQ(quality.horses, units.horses);
    EXPECT_EQ(quality.riders, units.riders);
    EXPECT_EQ(quality.walkers, units.walkers);
    EXPECT_EQ(quality.standers, int(units.standers.size()));

    std::vector<std::string> unexpected;
    for (const std::string& line : FailureLines(log))
    {
        bool bExpected = false;
        for (const std::regex& expected : EXPECTED_FAILURES)
            bExpected = bExpected || std::regex_match(line, expected);
        if (!bExpected)
            unexpected.push_back(line);
    }
    EXPECT_EQ(std::vector<std::string>(), unexpected);

    // The water's passes draw copies of the materials without the maps the passes do without,
    // each with an effect found for what is left; at quality 4 they include the stone and wood
    // that the finishing step moved to their own effect family before the copies were made.
    int stoneAndWood = 0;
    for (const WaterCopy& copy : waterCopies)
    {
        SCOPED_TRACE(copy.name);
        EXPECT_TRUE(EndsWith(copy.name, "_clone"));
        EXPECT_TRUE(copy.bReady);
        EXPECT_EQ(0u, copy.effect.find("Basic")) << copy.effect;
        if (copy.name.compare(0, 5, "Bump_") == 0)
            ++stoneAndWood;
    }
    if (quality.quality == 4)
    {
        EXPECT_GT(waterPassMaterials, 0);
        EXPECT_GT(stoneAndWood, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Qualities, VeskarondPlayerQualityRun, testing::ValuesIn(QUALITIES),
                         [](const testing::TestParamInfo<Quality>& info) {
                             return "Quality" + std::to_string(info.param.quality);
                         });
