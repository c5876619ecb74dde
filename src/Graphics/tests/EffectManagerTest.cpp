/*
 * Runs the effect manager against the program's own resource storage, checking how it lists,
 * chooses, loads, caches and reloads effect descriptions. Most tests share one process-wide
 * manager, reached through the fixture, which builds its list at the first lookup and is released
 * after the test, so the next one starts with no list, cache or material set name. Lookups go by a
 * material's texture maps and a name template. The reload test writes descriptions into the
 * current folder, moves their times on and watches what the observers receive. The last test uses
 * a manager of its own on an empty folder.
 */
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/EffectUpdateObserver.h>
#include <Engine/Utils/DiskStorage.h>
#include <Engine/Utils/MainStorage.h>

#include "EffectTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/utime.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char* const DISK_FILES[] = {"DIFFUSE.XML", "DIFFUSELIGHT.XML"};

std::string CurrentFolder()
{
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

// Moves the file's modification time on, as an edit some seconds later would.
void Touch(const std::string& path, long seconds)
{
    // A failed ASSERT leaves this helper and not the calling test, which carries on with the old
    // file time; gtest also requires the helper to return void.
    struct _stat64 status;
    ASSERT_EQ(0, _stat64(path.c_str(), &status));
    // The shift counts from the file's present modification time, not from the clock, and the
    // access time is kept.
    struct __utimbuf64 times = {status.st_atime, status.st_mtime + seconds};
    ASSERT_EQ(0, _utime64(path.c_str(), &times));
}

// The parts are inserted unescaped, and callers use this: passing
// "Diffuse</Texture><Texture>Light" as the condition yields two Texture elements.
std::string Description(const std::string& name, const std::string& condition, const std::string& technique)
{
    return "<Effect><Name>" + name + "</Name><Condition><Texture>" + condition +
           "</Texture></Condition><Technique><Name>" + technique + "</Name><Pass/></Technique></Effect>";
}

// Constructing an observer is enough to register it with the process-wide manager, and destroying
// it takes it off again. Several observers write into one shared list, so the order of calls
// between them can be checked.
class CRecordingObserver : public EffectUpdateObserver
{
public:
    CRecordingObserver(std::vector<std::pair<const CRecordingObserver*, std::weak_ptr<Effect>>>& calls)
        : m_Calls(calls)
    {
    }
    // Keeps a weak reference, so the record does not hold a replaced effect alive and the test can
    // see it expire.
    void OnEffectUpdated(const std::weak_ptr<Effect>& effect) override { m_Calls.emplace_back(this, effect); }

    // Held by reference and shared by copies, so the list has to be declared before the observers
    // that use it.
    std::vector<std::pair<const CRecordingObserver*, std::weak_ptr<Effect>>>& m_Calls;
};

// A null effect or one without techniques gives "(none)", so a failed lookup shows up as a text
// mismatch and not as a crash.
std::string TechniqueName(const Effect* pEffect)
{
    return pEffect && pEffect->GetTechniqueCount() > 0 ? pEffect->GetTechnique(0)->GetName() : std::string("(none)");
}

// The process-wide manager on the root storage: this program's resources hold effect
// descriptions named as the shipped ones.
class EffectManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Also done before the test, since a run that broke off may have left its files behind,
        // and they would count as disk versions of the built-in descriptions.
        RemoveDiskFiles();
        m_pDevice.reset(new CRecordingEffectDevice);
    }
    void TearDown() override
    {
        // The manager goes before the recording device, so whatever effects it still holds are
        // released while the device exists.
        EffectManager::ReleaseInstance();
        RemoveDiskFiles();
        m_pDevice.reset();
    }
    static void RemoveDiskFiles()
    {
        // The result is ignored because in most tests these files were never written.
        for (const char* name : DISK_FILES)
            std::remove(name);
    }

    EffectManager& Manager() { return EffectManager::Instance(Storage::CMainStorage::Instance()); }
    // Turns the lookup into a name that can be compared, with "(none)" for a null result.
    std::string Found(const std::vector<std::string>& maps, const char* nameTemplate = "Basic.*")
    {
        const Effect* pEffect = Manager().FindEffect(maps, nameTemplate);
        return pEffect ? pEffect->GetName() : std::string("(none)");
    }

    std::unique_ptr<CRecordingEffectDevice> m_pDevice;
};
}

TEST_F(EffectManagerTest, ListFollowsTheResourceNamesInAscendingOrder)
{
    // The result does not matter; the lookup makes the manager build its list, which is empty
    // until then.
    Manager().FindEffect({}, "Basic.*");
    std::vector<std::string> names;
    for (const EffectFile& file : Manager().GetEffectFiles())
        names.push_back(file.GetFileName());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, names) << "the order the program sees, whatever the order of the resource script";
    // Counts the descriptions in this program's resources, so adding or removing one there means
    // changing this number.
    EXPECT_EQ(15u, names.size());
    // Gives the position in the list, or names.size() for a name that is absent. The result for
    // DIFFUSE.XML is used as an index below, so that file has to be listed.
    const auto at = [&names](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    // The shorter name comes first because "." sorts before "F". This order matters where several
    // effects share the same maps, as the first match wins.
    EXPECT_LT(at("DIFFUSEENVIRONMENTBUMP.XML"), at("DIFFUSEENVIRONMENTBUMPFRENSEL.XML"));
    EXPECT_LT(at("DIFFUSEENVIRONMENTSPECULARBUMPALPHA.XML"), at("DIFFUSEENVIRONMENTSPECULARBUMPALPHAMOD.XML"));
    const EffectFile& diffuse = Manager().GetEffectFiles()[at("DIFFUSE.XML")];
    EXPECT_EQ("BasicDiffuse", diffuse.GetEffectName());
    EXPECT_EQ(std::vector<std::string>{"Diffuse"}, diffuse.GetConditionTextures());
    EXPECT_EQ(nullptr, diffuse.GetLoadedEffect()) << "only headers are read when the list is built";
}

TEST_F(EffectManagerTest, ChoosesTheFirstEntryOfExactlyTheMapsWhoseNameMatchesTheTemplate)
{
    // The maps are compared as a set: order is free, but case counts and neither missing nor extra
    // maps are accepted. The template has to match the whole name, so "Basic" does not find
    // BasicDiffuse. With Diffuse, Bump and Environment, "Basic.*" stops at the plain effect, and
    // the Frensel one is reached only by its full name. The Lower rows show that the name matched
    // can differ from the one the loaded effect reports: "Basic.*" misses it, the empty template
    // finds it, and it then calls itself BasicLower.
    const struct
    {
        std::vector<std::string> maps;
        const char* nameTemplate;
        const char* effect;
    } cases[] = {
        {{}, "Basic.*", "BasicEmpty"},
        {{"Diffuse"}, "Basic.*", "BasicDiffuse"},
        {{"Diffuse", "Light"}, "Basic.*", "BasicDiffuseLight"},
        {{"Light", "Diffuse"}, "Basic.*", "BasicDiffuseLight"},
        {{"Diffuse"}, "MatDiffMix.*", "MatDiffMix_Diffuse"},
        {{"Bump", "Environment"}, "Basic.*", "(none)"},
        {{"Bump", "Environment"}, ".*", "EnvironmentBump"},
        {{"Diffuse", "Bump", "Environment"}, "Basic.*", "BasicDiffuseEnvironmentBump"},
        {{"Environment", "Diffuse", "Bump"}, "Basic.*", "BasicDiffuseEnvironmentBump"},
        {{"Diffuse", "Bump", "Environment"}, "BasicDiffuseEnvironmentBumpFrensel", "BasicDiffuseEnvironmentBumpFrensel"},
        {{"Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"}, "Basic.*",
         "BasicDiffuseEnvironmentSpecularBumpAlpha"},
        {{"Diffuse"}, "Basic", "(none)"},
        {{"Diffuse"}, "BasicDiffuse", "BasicDiffuse"},
        {{"Diffuse", "Light"}, "BasicDiffuse", "(none)"},
        {{"diffuse"}, "Basic.*", "(none)"},
        {{"Depth"}, "Basic.*", "(none)"},
        {{"Depth"}, "Water.*", "WaterDepth"},
        {{"Lower"}, "Basic.*", "(none)"},
        {{"Lower"}, "", "BasicLower"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.effect, Found(c.maps, c.nameTemplate)) << c.nameTemplate << " with " << c.maps.size() << " maps";

    const Effect* pDiffuse = Manager().FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(nullptr, pDiffuse);
    EXPECT_EQ("BasicDiffuse.Simple", TechniqueName(pDiffuse)) << "read in full when first chosen";
    EXPECT_EQ("DIFFUSE.XML", pDiffuse->GetFileName());
    // A different template that leads to the same entry returns the same object, so the file is
    // not read into a second effect.
    EXPECT_EQ(pDiffuse, Manager().FindEffect({"Diffuse"}, "BasicDiffuse")) << "and then kept";
    EXPECT_EQ("WaterDepth", Manager().GetWaterDepthEffect()->GetName());
}

TEST_F(EffectManagerTest, BadTemplatesAreReportedOnceAndMatchNothing)
{
    // The watch has to exist before the first lookup, as that is where the message is written.
    const CLogWatch log;
    EXPECT_EQ("(none)", Found({"Diffuse"}, "Basic(.*"));
    EXPECT_EQ("(none)", Found({"Diffuse"}, "Basic(.*"));
    // Two lookups with the same bad template leave one message, so a material asking repeatedly
    // does not flood the log.
    EXPECT_EQ(1u, log.Count("Error: EffectManager::FindEffect: invalid regular expression \"Basic(.*\""));
    // A null template is accepted and finds nothing, like a bad one.
    EXPECT_EQ("(none)", Found({"Diffuse"}, nullptr));
    EXPECT_EQ("BasicDiffuse", Found({"Diffuse"}, "Basic.*"));
}

TEST_F(EffectManagerTest, MaterialSetNameComesFirst)
{
    // With "Night" set, a lookup tries the name with "Night." in front before the plain name, so
    // "Basic.*" reaches Night.BasicDiffuse.
    Manager().SetMaterialSetName("Night");
    EXPECT_EQ("Night.BasicDiffuse", Found({"Diffuse"}));
    EXPECT_EQ("BasicDiffuseLight", Found({"Diffuse", "Light"})) << "no set effect: the plain one";
    EXPECT_EQ("Night.WaterDepth", Manager().GetWaterDepthEffect()->GetName());

    const CLogWatch log;
    // A second name is reported but still takes effect. No Day effects exist here, so the lookups
    // below fall back to the plain ones.
    Manager().SetMaterialSetName("Day");
    EXPECT_EQ(1u, log.Count("EffectManager::SetMaterialSetName(): Material set name is already set. Loaded "
                            "materials won't be changed.\n"));
    EXPECT_EQ("Day", Manager().GetMaterialSetName());
    EXPECT_EQ("BasicDiffuse", Found({"Diffuse"}));
    // The same call gave Night.WaterDepth above, so the water effect follows the current set name
    // and is not fixed by its first use.
    EXPECT_EQ("WaterDepth", Manager().GetWaterDepthEffect()->GetName());
}

TEST_F(EffectManagerTest, RejectedDescriptionIsReportedAtItsFirstLoadOnly)
{
    CLogWatch log;
    // The entry is chosen by its header, so a description whose full read fails still gives a
    // non-null effect, with no techniques. Callers have to check the technique count as well as
    // the pointer.
    const Effect* pBroken = Manager().FindEffect({"Broken"}, "Basic.*");
    ASSERT_NE(nullptr, pBroken) << "the header still names it";
    EXPECT_EQ(0, pBroken->GetTechniqueCount());
    EXPECT_TRUE(log.Has("Messages on load effect file BROKEN.XML:\n"));
    EXPECT_TRUE(log.Has("Error: effect description not read: "));
    // A new watch starts empty, so it shows that the second lookup returns the kept effect without
    // reading the file again.
    const CLogWatch again;
    EXPECT_EQ(pBroken, Manager().FindEffect({"Broken"}, "Basic.*"));
    EXPECT_EQ("", again.Text());
}

TEST_F(EffectManagerTest, NamedFilesLoadOutsideTheList)
{
    const std::shared_ptr<Effect> pDiffuse = Manager().LoadEffectFromFile("DIFFUSE.XML");
    ASSERT_TRUE(pDiffuse);
    EXPECT_EQ("BasicDiffuse", pDiffuse->GetName());
    EXPECT_EQ("DIFFUSE.XML", pDiffuse->GetFileName());
    EXPECT_EQ(1, pDiffuse->GetTechniqueCount());
    EXPECT_TRUE(Manager().GetEffectFiles().empty()) << "the list is not built by it";

    const CLogWatch log;
    // Unlike a lookup through the list, loading by name returns null for a rejected description,
    // while a file that cannot be opened gives a non-null effect with an empty name.
    EXPECT_FALSE(Manager().LoadEffectFromFile("BROKEN.XML"));
    EXPECT_TRUE(log.Has("Messages on load effect file BROKEN.XML:\n"));

    const std::shared_ptr<Effect> pMissing = Manager().LoadEffectFromFile("NOSUCH.XML");
    ASSERT_TRUE(pMissing) << "a file that cannot be opened gives an effect with nothing read";
    EXPECT_EQ("", pMissing->GetName());

    const std::shared_ptr<Effect> pMeta = Manager().LoadEffectFromFile("DIFFUSEENVIRONMENTBUMP.XML");
    ASSERT_TRUE(pMeta);
    EXPECT_TRUE(pMeta->IsMeta());
    // The meta text works on the manager's Lua state and not on one of its own.
    EXPECT_EQ(&Manager().GetLuaState(), pMeta->GetMetaText().GetLuaState());
}

TEST_F(EffectManagerTest, MetaEffectsExpandPerMaterialAndAreCachedByFileAndValues)
{
    const Effect* pListed = Manager().FindEffect({"Bump", "Environment", "Diffuse"}, "Basic.*");
    ASSERT_NE(nullptr, pListed);
    EXPECT_TRUE(pListed->IsMeta());
    EXPECT_EQ(0, pListed->GetTechniqueCount()) << "read into techniques only per material";
    EXPECT_EQ(3u, pListed->GetConditionTextures().size());

    // As a material does: its own copy, expanded with its variables, compiled and cached.
    for (const int index : {1, 2})
    {
        // These values, together with the file name, form the cache key.
        const EffectManager::VariableValues values = {{"DiffuseTexCoordIndex", index}};
        ASSERT_EQ(nullptr, Manager().FindCompiledEffect(pListed->GetFileName(), values));
        // The listed effect is const and shared by materials using it, so expansion, which adds
        // techniques, is done on a copy.
        Effect copy = *pListed;
        // The map holds the address of index, so the expansion has to happen while this loop
        // variable lives.
        const LuaVariableMap variables = {{"DiffuseTexCoordIndex", &index}};
        MakeMetaEffectWithoutStaticVariables(&copy, &variables);
        ASSERT_EQ(1, copy.GetTechniqueCount());
        const Pass& pass = *copy.GetTechnique(0)->GetPass(0);
        ASSERT_EQ(1u, pass.GetTextureStageStates().size());
        // Follows the variable through the expansion: index 1 arrives as 1 in the single texture
        // stage state, index 2 as 2.
        EXPECT_EQ(static_cast<DWORD>(index), *pass.GetTextureStageStates()[0].pVariable->GetDWORD());
        Manager().StoreCompiledEffect(copy.GetFileName(), values, copy);
    }
    EXPECT_EQ(0, pListed->GetTechniqueCount()) << "the listed effect stays raw";
    EXPECT_EQ(2u, Manager().GetCompiledEffectCount());

    const std::string file = pListed->GetFileName();
    // The copies made in the loop are gone by now, so the cache has to hold effects of its own.
    const Effect* pHit = Manager().FindCompiledEffect(file, {{"DiffuseTexCoordIndex", 2}});
    ASSERT_NE(nullptr, pHit);
    EXPECT_EQ(2u, *pHit->GetTechnique(0)->GetPass(0)->GetTextureStageStates()[0].pVariable->GetDWORD());
    // File and values have to agree in full. Another value, an additional variable even at 0, no
    // variables at all, or another file each miss.
    EXPECT_EQ(nullptr, Manager().FindCompiledEffect(file, {{"DiffuseTexCoordIndex", 3}}));
    EXPECT_EQ(nullptr, Manager().FindCompiledEffect(file, {{"DiffuseTexCoordIndex", 2}, {"SpecularPow", 0}}));
    EXPECT_EQ(nullptr, Manager().FindCompiledEffect(file, {}));
    EXPECT_EQ(nullptr, Manager().FindCompiledEffect("DIFFUSE.XML", {{"DiffuseTexCoordIndex", 2}}));
}

TEST_F(EffectManagerTest, ChangedDiskFilesReloadFromDiskAndTellTheObservers)
{
    // Files of the current folder watch the built-in descriptions of the same name.
    ASSERT_TRUE(WriteTestFile("DIFFUSE.XML", Description("BasicDiffuse", "Diffuse", "Disk.First")));
    // Both files are written before the first lookup, so the first update finds their times
    // unchanged and reloads nothing.
    ASSERT_TRUE(WriteTestFile("DIFFUSELIGHT.XML", Description("BasicDiffuseLight", "Diffuse</Texture><Texture>Light",
                                                          "Disk.First")));
    std::vector<std::pair<const CRecordingObserver*, std::weak_ptr<Effect>>> calls;
    CRecordingObserver first(calls), second(calls);
    EXPECT_EQ(2u, Manager().GetObserverCount());
    EXPECT_EQ("BasicDiffuse.Simple", TechniqueName(Manager().FindEffect({"Diffuse"}, "Basic.*")))
        << "the built-in file is read first";
    // An empty effect is enough here; it only gives the cache one entry, which should survive an
    // update without changes and vanish after one with them.
    Manager().StoreCompiledEffect("DIFFUSEENVIRONMENTBUMP.XML", {}, Effect());

    CLogWatch unchanged;
    Manager().UpdateEffectFiles();
    EXPECT_EQ("", unchanged.Text());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(1u, Manager().GetCompiledEffectCount());

    ASSERT_TRUE(WriteTestFile("DIFFUSE.XML", Description("BasicDiffuse", "Diffuse", "Disk.Second")));
    ASSERT_TRUE(WriteTestFile("DIFFUSELIGHT.XML", Description("BasicDiffuseLight", "Diffuse</Texture><Texture>Light",
                                                          "Disk.Second")));
    // The rewrite may fall within the same second as the first one, so the times are moved on to
    // make the change certain to be seen.
    Touch("DIFFUSE.XML", 10);
    Touch("DIFFUSELIGHT.XML", 10);
    const CLogWatch log;
    Manager().UpdateEffectFiles();
    EXPECT_EQ(1u, log.Count("Update effect file: BasicDiffuse\n"));
    // This description was never looked up, yet it is reloaded and reported too.
    EXPECT_EQ(1u, log.Count("Update effect file: BasicDiffuseLight\n"));
    EXPECT_EQ(0u, Manager().GetCompiledEffectCount()) << "the whole cache goes";
    // Two changed files times two observers make four calls. Stopping here on a mismatch also
    // protects the indexing below.
    ASSERT_EQ(4u, calls.size());
    // The calls run file by file in list order, and within a file in the order the observers were
    // created: entries 0 and 1 are for BasicDiffuse, 2 and 3 for BasicDiffuseLight.
    const CRecordingObserver* expectedOrder[] = {&first, &second, &first, &second};
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(expectedOrder[i], calls[i].first) << i;
    EXPECT_EQ("Disk.Second", TechniqueName(calls[0].second.lock().get())) << "the changed disk file, not the built-in one";
    EXPECT_EQ("Disk.Second", TechniqueName(calls[2].second.lock().get()));
    // Observers and later lookups get the same reloaded object.
    EXPECT_EQ(calls[0].second.lock().get(), Manager().FindEffect({"Diffuse"}, "Basic.*"));

    // Reloaded again: the reference handed out before expires.
    ASSERT_TRUE(WriteTestFile("DIFFUSE.XML", Description("BasicDiffuse", "Diffuse", "Disk.Third")));
    // Writing set the time back to now, while the manager last saw about now plus 10. Adding 20
    // keeps the new time clear of that one.
    Touch("DIFFUSE.XML", 20);
    const std::weak_ptr<Effect> previous = calls[0].second;
    Manager().UpdateEffectFiles();
    // The manager drops the old effect on reload, so a holder has to take the new one from the
    // observer call.
    EXPECT_TRUE(previous.expired());
    // Only DIFFUSE.XML changed this time, so two calls join the earlier four and entry 5 is the
    // second observer's.
    ASSERT_EQ(6u, calls.size());
    EXPECT_EQ("Disk.Third", TechniqueName(calls[5].second.lock().get()));
}

TEST_F(EffectManagerTest, ObserversLeaveTheListAndTheListIsFixedOnceBuilt)
{
    std::vector<std::pair<const CRecordingObserver*, std::weak_ptr<Effect>>> calls;
    {
        // The inner block ends the lives of both observers, so the count after it shows that their
        // destructors unregister them.
        CRecordingObserver observer(calls);
        CRecordingObserver copy(observer);
        EXPECT_EQ(2u, Manager().GetObserverCount()) << "a copy observes too";
    }
    EXPECT_EQ(0u, Manager().GetObserverCount());

    // A folder mounted behind the resources is listed after them; a file added to it
    // after the first lookup is never listed.
    const std::string folder = CurrentFolder() + "\\late";
    CreateDirectoryA(folder.c_str(), nullptr);
    // Clears a file left by an earlier run, which would otherwise be there when the list is built.
    std::remove((folder + "\\LATE.XML").c_str());
    Storage::CDiskStorage disk;
    disk.SetRoot(folder);
    // The manager already exists because of the observers above, but its list is built by the
    // lookup that follows, so the mount still comes in time.
    Storage::CMainStorage::Instance().Mount(&disk, false);
    EXPECT_EQ("BasicDiffuse", Found({"Diffuse"}));
    const size_t count = Manager().GetEffectFiles().size();
    ASSERT_TRUE(WriteTestFile(folder + "\\LATE.XML", Description("BasicLate", "Late", "T")));
    EXPECT_EQ("(none)", Found({"Late"}));
    EXPECT_EQ(count, Manager().GetEffectFiles().size());
    // The manager goes before the storage its list was built on is taken apart. The folder then
    // has to be unmounted before disk leaves scope, because the main storage outlives this test.
    EffectManager::ReleaseInstance();
    Storage::CMainStorage::Instance().Unmount(&disk);
    std::remove((folder + "\\LATE.XML").c_str());
    // Windows removes a folder only when it is empty, so the file has to go first.
    RemoveDirectoryA(folder.c_str());
}

// Needs neither the fixture nor the shared manager: it builds one directly on a folder without
// files, where even the widest template finds nothing and the water effect is null.
TEST(EffectManagerEmptyTest, AStorageWithoutDescriptionsGivesNothing)
{
    const std::string folder = CurrentFolder() + "\\empty";
    CreateDirectoryA(folder.c_str(), nullptr);
    Storage::CDiskStorage disk;
    disk.SetRoot(folder);
    {
        // The block destroys the manager before the storage it points to and before the folder is
        // removed.
        EffectManager manager(&disk);
        EXPECT_EQ(nullptr, manager.FindEffect({}, ".*"));
        EXPECT_EQ(nullptr, manager.GetWaterDepthEffect());
        EXPECT_TRUE(manager.GetEffectFiles().empty());
    }
    RemoveDirectoryA(folder.c_str());
}
