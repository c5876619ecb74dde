// The unit generator's readers and conversions on small fixtures made here: the XML reader, the
// model and animation files (every cut-short file refused), skeletons, the choice of an actor's
// variants and props, a figure assembled from a package of a few members (rigid props on their
// bones, the atlas, the team colour, the manifest's guard), the clips fitted to their ranges and
// the mirror into the scene's space.
#include "Actor.h"
#include "Dds.h"
#include "Pmd.h"
#include "Psa.h"
#include "Skeleton.h"
#include "Sources.h"
#include "UnitClips.h"
#include "UnitFigure.h"
#include "Xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

using namespace scenegen;

namespace
{
// ---- Byte writers for the fixtures --------------------------------------------------------------

struct Bytes
{
    // Grows at its end only, so the order of the calls is the layout of the file. Nothing is
    // padded or aligned between two values.
    std::vector<uint8_t> data;
    // Copies memory as it lies, so numbers take the byte order of the machine that runs the test.
    void Raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    }
    void U8(uint8_t v) { Raw(&v, 1); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void Vec(const Vec3& v) { F32(v.x); F32(v.y); F32(v.z); }
    // Writes w last, the order in which AboutY fills a Quat too.
    void Rotation(const Quat& q) { F32(q.x); F32(q.y); F32(q.z); F32(q.w); }
    // A 32-bit length, then the characters without a closing zero. An empty string is four bytes.
    void Text(const std::string& s) { U32(uint32_t(s.size())); Raw(s.data(), s.size()); }
};

// One triangle on two bones with a prop point, as a model file. A test changes one field and calls
// File(), which takes its counts from the vectors, so the file stays well formed apart from that
// change. Keep bone as long as positions: File() reads one entry of it per vertex.
struct PmdFixture
{
    // x runs from 0 to 1 and y from 0 to 2, so File() can use x and y / 2 as uvs that span the
    // whole picture.
    std::vector<Vec3> positions{{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    std::vector<uint8_t> bone{0, 1, 1};
    std::vector<uint16_t> faces{0, 1, 2};
    // Bone 1 rests one unit above bone 0. The figure test relies on this height together with the
    // head point's offset.
    std::vector<RigidTransform> rest{{{0, 0, 0}, {}}, {{0, 1, 0}, {}}};
    struct Point
    {
        std::string name;
        RigidTransform offset;
        uint8_t bone;
    };
    // The offset is relative to bone 1, so the point stands at y = 1 + 0.5 = 1.5 in the rest pose.
    std::vector<Point> points{{"head", {{0, 0.5f, 0}, {}}, 1}};
    uint32_t version = 4;

    std::vector<uint8_t> File() const
    {
        Bytes b;
        b.Raw("PSMD", 4);
        b.U32(version);
        // This word stays 0 whatever the file's size, and the tests still expect the file to be
        // read.
        b.U32(0);
        b.U32(uint32_t(positions.size()));
        b.U32(2);   // uv sets
        for (size_t i = 0; i < positions.size(); ++i)
        {
            b.Vec(positions[i]);
            b.Vec({0, 0, -1});
            b.F32(positions[i].x);   // u
            b.F32(positions[i].y / 2);   // v (the source's: 0 at the bottom)
            // The second uv set, all zero. The header promises two sets, so without these eight
            // bytes the bone indices would be read from the wrong place.
            b.F32(0);
            b.F32(0);
            // Each vertex hangs on one bone with full weight, and the other three slots are marked
            // empty. For a rigid prop the first slot is PMD_NO_BONE as well, while its weight
            // stays 1.
            const uint8_t bones[4] = {bone[i], PMD_NO_BONE, PMD_NO_BONE, PMD_NO_BONE};
            b.Raw(bones, 4);
            const float weights[4] = {1, 0, 0, 0};
            b.Raw(weights, 16);
        }
        // The file counts triangles, not indices, so faces has to hold a multiple of three.
        b.U32(uint32_t(faces.size() / 3));
        for (const uint16_t f : faces)
            b.U16(f);
        b.U32(uint32_t(rest.size()));
        for (const RigidTransform& t : rest)
        {
            b.Vec(t.translation);
            b.Rotation(t.rotation);
        }
        b.U32(uint32_t(points.size()));
        for (const Point& p : points)
        {
            b.Text(p.name);
            b.Vec(p.offset.translation);
            b.Rotation(p.offset.rotation);
            b.U8(p.bone);
        }
        return b.data;
    }
};

// Builds an animation file whose values tell where they were written: the translation of bone k in
// frame f is (f, k, 0). A reader that mixed up frames and bones would return swapped numbers.
std::vector<uint8_t> PsaFile(uint32_t version, uint32_t bones, uint32_t frames)
{
    Bytes b;
    b.Raw("PSSA", 4);
    b.U32(version);
    b.U32(0);
    b.Text("clip");
    b.F32(33.333f);
    b.U32(bones);
    b.U32(frames);
    // Frames are the outer loop: all the bones of frame 0 come first, then all those of frame 1.
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t k = 0; k < bones; ++k)
        {
            b.Vec({float(f), float(k), 0});
            b.Rotation({});
        }
    return b.data;
}

// A quaternion holds the sine and cosine of half the angle: half a turn gives (0, 1, 0, 0).
// ArmAngle undoes this.
Quat AboutY(float angle) { return {0, std::sin(angle / 2), 0, std::cos(angle / 2)}; }

// ---- XML ----------------------------------------------------------------------------------------

TEST(Xml, ReadsElementsAttributesTextAndEntities)
{
    // Mixes both kinds of quotes, notes before and inside the root, spaces around text, and
    // entities in attributes, so one parse covers them together.
    const std::string text = "<?xml version='1.0'?>\n<!-- a note -->\n<actor version=\"1\">\n"
                             "  <mesh> skeletal/a.dae </mesh>\n  <prop actor='x&amp;y.xml' attachpoint=\"head\"/>\n"
                             "  <!-- inside --><group><variant name=\"&lt;b&gt;\"/></group>\n</actor>\n";
    XmlElement root;
    std::string error;
    ASSERT_TRUE(ParseXml(text, root, error)) << error;
    EXPECT_EQ("actor", root.name);
    EXPECT_EQ("1", root.Attribute("version"));
    ASSERT_NE(nullptr, root.Child("mesh"));
    // The spaces around the path in the source are gone; with them it would not match a member's
    // name.
    EXPECT_EQ("skeletal/a.dae", root.Child("mesh")->text);
    EXPECT_EQ("x&y.xml", root.Child("prop")->Attribute("actor"));
    // The second argument is what an absent attribute yields.
    EXPECT_EQ("none", root.Child("prop")->Attribute("missing", "none"));
    EXPECT_EQ("<b>", root.Child("group")->Child("variant")->Attribute("name"));
    // mesh, prop and group. The note between them is no child, and the variant belongs to the
    // group, not to the root.
    EXPECT_EQ(3u, root.children.size());
}

TEST(Xml, RefusesMalformedTextWithTheLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<a>\n<b>\n</a>", "line 3"},              // an end tag closing the wrong element
        {"<a>\n<b x=\"1></b></a>", "line 2"},     // an unterminated attribute value
        {"<a>&nbsp;</a>", "line 1"},              // an entity the reader does not know
        {"<a></a>\n<b/>", "line 2"},              // a second root
        {"<a><b></b>", "line 1"},                 // no end tag
        {"", "line 1"},                           // no element at all
    };
    // Each text must fail and also name the line where the trouble shows, which for a wrong end
    // tag is the line of that tag, not of the element left open.
    for (const auto& [text, line] : cases)
    {
        XmlElement root;
        std::string error;
        EXPECT_FALSE(ParseXml(text, root, error)) << text;
        EXPECT_NE(std::string::npos, error.find(line)) << text << ": " << error;
    }
}

// ---- Model and animation files ----------------------------------------------------------------------

TEST(Pmd, ReadsVerticesFacesBonesAndPropPoints)
{
    PmdModel model;
    std::string error;
    ASSERT_TRUE(ReadPmd(PmdFixture().File(), model, error)) << error;
    EXPECT_EQ(4u, model.version);
    ASSERT_EQ(3u, model.vertices.size());
    EXPECT_EQ(2u, model.vertices[1].uvs.size());
    EXPECT_FLOAT_EQ(1.0f, model.vertices[1].position.x);
    EXPECT_EQ(1, model.vertices[2].bones[0]);
    // An unused slot keeps its marker, so code that walks a vertex's bones has to test for it
    // before indexing the rest pose.
    EXPECT_EQ(PMD_NO_BONE, model.vertices[2].bones[1]);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2}), model.indices);
    ASSERT_EQ(2u, model.restPose.size());
    EXPECT_FLOAT_EQ(1.0f, model.restPose[1].translation.y);
    ASSERT_NE(nullptr, model.FindPropPoint("head"));
    EXPECT_EQ(1, model.FindPropPoint("head")->bone);
    EXPECT_EQ(nullptr, model.FindPropPoint("hat"));
}

TEST(Pmd, RefusesBadCountsIndicesAndEveryCutShortFile)
{
    // Each fixture passed in differs from the readable default in one field, so a refusal can be
    // put down to that field.
    auto refused = [](const PmdFixture& f) {
        PmdModel model;
        std::string error;
        return !ReadPmd(f.File(), model, error);
    };
    PmdFixture face;
    // Three vertices have the indices 0 to 2, so 3 is the first one out of range.
    face.faces = {0, 1, 3};
    EXPECT_TRUE(refused(face));
    PmdFixture bone;
    // Two bones rest in the model, so 2 is one too many, for a vertex here as for a prop point
    // below.
    bone.bone = {0, 1, 2};
    EXPECT_TRUE(refused(bone));
    PmdFixture point;
    point.points[0].bone = 2;
    EXPECT_TRUE(refused(point));
    PmdFixture version;
    version.version = 5;
    EXPECT_TRUE(refused(version));
    const std::vector<uint8_t> whole = PmdFixture().File();
    // Tries each prefix from the empty file up to one byte short. The whole file is left out of
    // the loop, since that one must be accepted. A reader that checks its bounds in one section
    // but not in another fails here with the length that slipped through.
    for (size_t n = 0; n < whole.size(); ++n)
    {
        PmdModel model;
        std::string error;
        EXPECT_FALSE(ReadPmd(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)), model, error)) << n;
    }
}

TEST(Psa, ReadsFramesOfEveryBoneAndRefusesCutShortFiles)
{
    PsaClip clip;
    std::string error;
    ASSERT_TRUE(ReadPsa(PsaFile(1, 2, 3), clip, error)) << error;
    ASSERT_EQ(3u, clip.frames.size());
    EXPECT_EQ(2u, clip.boneCount);
    // Frame 2, bone 1: PsaFile wrote the frame number to x and the bone number to y.
    EXPECT_FLOAT_EQ(2.0f, clip.frames[2][1].translation.x);
    EXPECT_FLOAT_EQ(1.0f, clip.frames[2][1].translation.y);
    EXPECT_NEAR(33.333f, clip.frameLengthMs, 1e-3f);
    EXPECT_FALSE(ReadPsa(PsaFile(2, 2, 3), clip, error));
    // A clip without bones is refused even though its header and length agree.
    EXPECT_FALSE(ReadPsa(PsaFile(1, 0, 3), clip, error));
    const std::vector<uint8_t> whole = PsaFile(1, 2, 3);
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(ReadPsa(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)), clip, error)) << n;
}

TEST(Skeleton, ListsBonesInDocumentOrderWithTheirParents)
{
    // The bones are nested two deep, with a branch and a second root, and a further skeleton
    // element that only targets the standard one. Its bone "other" must not join the list, hence
    // five bones and not six.
    const std::string text = "<skeletons><standard_skeleton id=\"S\"><bone name=\"hip\"><bone name=\"chest\">"
                             "<bone name=\"head\"/></bone><bone name=\"leg\"/></bone><bone name=\"knee\"/>"
                             "</standard_skeleton><skeleton target=\"S\"><bone name=\"other\"/></skeleton></skeletons>";
    Skeleton s;
    std::string error;
    ASSERT_TRUE(ReadSkeleton(text, s, error)) << error;
    ASSERT_EQ(5u, s.bones.size());
    // Depth first: hip 0, chest 1, head 2, leg 3, knee 4. The leg goes back to the hip after the
    // chest's branch closes, and the knee is a root again.
    const int parents[5] = {-1, 0, 1, 0, -1};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(parents[i], s.bones[i].parent) << s.bones[i].name;
    EXPECT_EQ(2, s.Find("head"));
    EXPECT_TRUE(s.IsAncestor(0, 2));
    // The leg is a sibling of the head's branch; sharing the hip as an ancestor is not enough.
    EXPECT_FALSE(s.IsAncestor(3, 2));
    EXPECT_FALSE(ReadSkeleton("<skeletons/>", s, error));
    // The repeated name is what gets refused here, as names are what Find looks up. The missing id
    // is no reason: the figure package's skeleton has none either and loads.
    EXPECT_FALSE(ReadSkeleton("<skeletons><standard_skeleton><bone name=\"a\"><bone name=\"a\"/></bone>"
                              "</standard_skeleton></skeletons>",
                              s, error));
}

// ---- Actors ----------------------------------------------------------------------------------------

struct Files
{
    std::map<std::string, std::string> text;
    // Mutable because the reader is made from a const object and still notes what it was asked
    // for.
    mutable std::vector<std::string> read;
    MemberReader Reader() const
    {
        // Captures this, so the Files object must outlive the reader. The map is searched at each
        // call, and a member that is not in it throws, which turns an unwanted read into a failed
        // test.
        return [this](const std::string& member) {
            read.push_back(member);
            const auto it = text.find(member);
            if (it == text.end())
                throw std::runtime_error("missing " + member);
            return it->second;
        };
    }
};

TEST(Actor, PicksVariantsByNameOrFrequencyAndFollowsVariantFiles)
{
    Files files;
    // In the first group 5 beats 1, so "fine" wins unless "plain" is asked for. The second group
    // has neither names nor frequencies here, and its first variant is taken.
    files.text["art/actors/a.xml"] =
        "<actor version=\"1\"><group>"
        "<variant name=\"plain\" frequency=\"1\"><mesh>m/plain.dae</mesh></variant>"
        "<variant name=\"fine\" frequency=\"5\" file=\"fine.xml\"/></group>"
        "<group><variant file=\"anim.xml\"/><variant file=\"other.xml\"/></group>"
        "<material>player_trans.xml</material></actor>";
    // A chain of two files: the actor's variant names fine.xml, which names base.xml. The mesh and
    // normTex come from the far end, while baseTex is set in both and the nearer file wins.
    files.text["art/variants/fine.xml"] =
        "<variant file=\"base.xml\"><textures><texture file=\"t/fine.png\" name=\"baseTex\"/></textures></variant>";
    files.text["art/variants/base.xml"] = "<variant name=\"base\"><mesh>m/fine.dae</mesh>"
                                          "<textures><texture file=\"t/base.png\" name=\"baseTex\"/>"
                                          "<texture file=\"t/norm.png\" name=\"normTex\"/></textures></variant>";
    files.text["art/variants/anim.xml"] = "<variant name=\"Base\"/>";
    // Highest frequency: the fine variant, its texture over the one of the file it names.
    const ResolvedActor fine = ResolveActor("a.xml", {}, files.Reader());
    EXPECT_EQ("m/fine.dae", fine.mesh);
    EXPECT_EQ("t/fine.png", fine.textures.at("baseTex"));
    EXPECT_EQ("t/norm.png", fine.textures.at("normTex"));
    EXPECT_EQ("player_trans.xml", fine.material);
    // The first name is the one in the actor itself; "Base" comes from anim.xml, because the actor
    // gives that variant no name.
    EXPECT_EQ((std::vector<std::string>{"fine", "Base"}), fine.variants);
    // Asked for by name.
    const ResolvedActor plain = ResolveActor("a.xml", {"plain"}, files.Reader());
    EXPECT_EQ("m/plain.dae", plain.mesh);
    // Only the chosen variants' files are read ("other.xml" does not even exist).
    for (const std::string& member : files.read)
        EXPECT_NE("art/variants/other.xml", member);
}

TEST(Actor, LaterVariantsReplacePropsAndLeftOutPropsAreNeverRead)
{
    Files files;
    // The second group replaces by attach point: cap and hood both take the helmet from the hat,
    // so two props of one variant can share a point, and the empty actor name clears the weapon
    // without putting anything there. The low quality actor is empty, so a mesh in the result
    // shows that the other one was used.
    files.text["art/actors/body.xml"] =
        "<qualitylevels version=\"1\"><actor version=\"1\" quality=\"low\"/><actor version=\"1\">"
        "<group><variant><mesh>m/body.dae</mesh><props><prop actor=\"hat.xml\" attachpoint=\"helmet\"/>"
        "<prop actor=\"shield.xml\" attachpoint=\"shield\"/><prop actor=\"bow.xml\" attachpoint=\"weapon\"/>"
        "</props></variant></group>"
        "<group><variant><props><prop actor=\"cap.xml\" attachpoint=\"helmet\"/><prop actor=\"hood.xml\" "
        "attachpoint=\"helmet\"/><prop actor=\"\" attachpoint=\"weapon\"/></props></variant></group>"
        "</actor></qualitylevels>";
    // No shield.xml is made: reading it would throw, so the test passes only if the filter is
    // asked before the file is opened.
    for (const char* prop : {"cap", "hood", "hat", "bow"})
        files.text[std::string("art/actors/") + prop + ".xml"] =
            std::string("<actor version=\"1\"><group><variant><mesh>m/") + prop + ".dae</mesh></variant></group></actor>";
    // Returning true leaves the prop out.
    const ResolvedActor actor = ResolveActor("body.xml", {}, files.Reader(), [](const std::string&, const std::string& file) {
        return file.find("shield") != std::string::npos;
    });
    EXPECT_EQ("m/body.dae", actor.mesh);
    ASSERT_EQ(2u, actor.props.size());
    EXPECT_EQ("helmet", actor.props[0].attachPoint);
    EXPECT_EQ("m/cap.dae", actor.props[0].actor.front().mesh);
    EXPECT_EQ("m/hood.dae", actor.props[1].actor.front().mesh);
    // A prop that names itself would never end.
    files.text["art/actors/loop.xml"] = "<actor version=\"1\"><group><variant><mesh>m/x.dae</mesh><props>"
                                        "<prop actor=\"loop.xml\" attachpoint=\"a\"/></props></variant></group></actor>";
    // loop.xml is in the map, so the exception stems from the prop naming its own actor and not
    // from a missing member.
    EXPECT_THROW(ResolveActor("loop.xml", {}, files.Reader()), std::runtime_error);
}

// ---- A figure from a small package ------------------------------------------------------------------

class FigurePackage : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        m_Folder = std::filesystem::temp_directory_path() / ("unitfigure-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_Folder);
        PmdFixture body;
        Put("art/meshes/body.dae.cached.pmd", body.File());
        PmdFixture prop;
        // A rigid prop has no bones of its own. The head point has to go as well, since its bone 1
        // would be out of range and the reader would refuse the file.
        prop.rest.clear();
        prop.bone = {PMD_NO_BONE, PMD_NO_BONE, PMD_NO_BONE};
        prop.points.clear();
        Put("art/meshes/hat.dae.cached.pmd", prop.File());
        Put("art/skeletons/s.xml", "<skeletons><standard_skeleton><bone name=\"hip\"><bone name=\"head\"/></bone>"
                                   "</standard_skeleton></skeletons>");
        Put("art/actors/body.xml", "<actor version=\"1\"><group><variant><mesh>body.dae</mesh><props>"
                                   "<prop actor=\"hat.xml\" attachpoint=\"head\"/></props><textures>"
                                   "<texture file=\"body.png\" name=\"baseTex\"/></textures></variant></group>"
                                   "<material>player_trans.xml</material></actor>");
        Put("art/actors/hat.xml", "<actor version=\"1\"><group><variant><mesh>hat.dae</mesh><textures>"
                                  "<texture file=\"hat.png\" name=\"baseTex\"/></textures></variant></group></actor>");
        // The body's texture is team colour (alpha 0) on its left half; the hat's is plain red.
        Image body64(64, 64, {200, 200, 200, 255});
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 32; ++x)
                body64.at(x, y).a = 0;
        Put("art/textures/skins/body.png.cached.dds", EncodeDds({body64}, DdsPixels::A8R8G8B8));
        Put("art/textures/skins/hat.png.cached.dds", EncodeDds({Image(32, 32, {255, 0, 0, 255})}, DdsPixels::A8R8G8B8));
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }

    // Hands over to the byte version, so that each member is written and recorded in one place.
    void Put(const std::string& member, const std::string& text)
    {
        Put(member, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void Put(const std::string& member, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path path = m_Folder / member;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anything reads the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        m_Members.push_back(member);
    }
    // Lists the members put so far, except leaveOut, whose file stays on disk. A refusal must
    // therefore come from the manifest and not from a failed open. The default, an empty name,
    // leaves out nothing.
    Sources Package(const std::string& leaveOut = {}) const
    {
        std::ofstream manifest(m_Folder / "Sources.tsv");
        for (const std::string& member : m_Members)
            if (member != leaveOut)
                manifest << member << "\tp\t1\t" << member << "\t" << std::string(64, '0') << "\tl\ta\tu\n";
        // Without closing first, the last rows could still sit in the stream's buffer when
        // LoadManifest opens the file.
        manifest.close();
        Sources sources;
        std::string error;
        EXPECT_TRUE(sources.LoadManifest((m_Folder / "Sources.tsv").string(), error)) << error;
        sources.SetFolder(m_Folder.string());
        return sources;
    }

    std::filesystem::path m_Folder;
    std::vector<std::string> m_Members;
};

TEST_F(FigurePackage, MergesRigidPropsOntoTheirBonesInOneAtlasWithTheClothTinted)
{
    FigureSource source;
    source.actor = "body.xml";
    source.skeleton = "s.xml";
    // Multiplies the body's grey of 200 where alpha is 0: 200 * 0.5 = 100 red, 200 * 0.25 = 50
    // green, no blue. The alternative gives 0, 0, 200.
    source.cloth = {0.5f, 0.25f, 0};
    source.alternativeCloth = {0, 0, 1};
    const FigureMesh figure = LoadFigure(source, Package());
    // Three of the body, then three of the hat. The checks below count on this order: the hat
    // starts at vertex 3.
    ASSERT_EQ(6u, figure.vertices.size());
    ASSERT_EQ(6u, figure.indices.size());
    // The hat hangs on the head point: 0.5 above the head bone, which rests 1 above the hip.
    for (int i = 0; i < 3; ++i)
    {
        const FigureVertex& v = figure.vertices[size_t(3 + i)];
        const Vec3 expected = PmdFixture().positions[size_t(i)] + Vec3(0, 1.5f, 0);
        EXPECT_NEAR(expected.x, v.position.x, 1e-5f);
        EXPECT_NEAR(expected.y, v.position.y, 1e-5f);
        EXPECT_EQ(1, v.bones[0]);
        EXPECT_FLOAT_EQ(1.0f, v.weights[0]);
    }
    // One atlas: power-of-two sides; every uv inside it, each part's inside its own picture.
    ASSERT_EQ(figure.picture.width, figure.alternative.width);
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 96 & 95 is 64.
    EXPECT_EQ(0, figure.picture.width & (figure.picture.width - 1));
    EXPECT_EQ(0, figure.picture.height & (figure.picture.height - 1));
    // Truncating uv times size gives the texel, but a uv of exactly 1 would land one past the
    // edge, so it is held at the last row or column.
    auto texel = [](const Image& image, const Vec2& uv) {
        return image.at(std::min(image.width - 1, int(uv.x * image.width)), std::min(image.height - 1, int(uv.y * image.height)));
    };
    for (const FigureVertex& v : figure.vertices)
    {
        EXPECT_GE(v.uv.x, 0.0f);
        EXPECT_LE(v.uv.x, 1.0f);
    }
    // The hat's vertex 1 (u = 1) samples its red picture; the body's vertex 0 (u = 0, team colour)
    // the grey tinted by the cloth; the right of the body (u = 1, no team colour) stays grey.
    EXPECT_EQ(255, texel(figure.picture, figure.vertices[4].uv).r);
    EXPECT_EQ(0, texel(figure.picture, figure.vertices[4].uv).g);
    const Rgba cloth = texel(figure.picture, figure.vertices[0].uv);
    EXPECT_NEAR(100, cloth.r, 2);
    EXPECT_NEAR(50, cloth.g, 2);
    EXPECT_EQ(0, cloth.b);
    const Rgba second = texel(figure.alternative, figure.vertices[0].uv);
    EXPECT_EQ(0, second.r);
    EXPECT_NEAR(200, second.b, 2);
    EXPECT_NEAR(200, texel(figure.picture, figure.vertices[1].uv).g, 2);
}

TEST_F(FigurePackage, RefusesAMemberTheManifestDoesNotList)
{
    FigureSource source;
    source.actor = "body.xml";
    source.skeleton = "s.xml";
    try
    {
        LoadFigure(source, Package("art/meshes/hat.dae.cached.pmd"));
        ADD_FAILURE() << "an unlisted member was read";
    }
    catch (const std::runtime_error& e)
    {
        // Looks at the message too, as other failures of the loader could also arrive as a
        // runtime_error.
        EXPECT_NE(std::string::npos, std::string(e.what()).find("the manifest does not list art/meshes/hat.dae"))
            << e.what();
    }
}

// ---- Clips and the scene's space -----------------------------------------------------------------------

Skeleton TwoBones()
{
    Skeleton s;
    // A bone is its name and its parent's index, -1 for a root.
    s.bones = {{"root", -1}, {"arm", 0}};
    return s;
}

// A clip whose arm turns about y by `step` radians a frame, the root still.
PsaClip TurningClip(int frames, float step)
{
    PsaClip clip;
    clip.boneCount = 2;
    clip.frameLengthMs = 33.333f;
    for (int f = 0; f < frames; ++f)
        clip.frames.push_back({{{0, 0, 0}, {}}, {{0, 1, 0}, AboutY(step * float(f))}});
    return clip;
}

// Works for turns about y alone. Taking atan2 of both parts keeps angles beyond half a turn apart,
// but q and -q, which are the same rotation, give results a full turn apart.
float ArmAngle(const Pose& pose)
{
    const Quat& q = pose[1].rotation;
    return 2 * std::atan2(q.y, q.w);
}

TEST(UnitClips, CyclesFillTheirRangeAndCloseTheLoop)
{
    const Skeleton skeleton = TwoBones();
    // Thirty frames of a full turn (12 degrees each, not repeating the first): a loop of 30 frames,
    // stretched over the 36 of the range.
    const PsaClip turn = TurningClip(30, 2 * PI / 30);
    ClipRange walk;
    walk.name = "Walk";
    walk.first = 0;
    walk.last = 36;
    walk.clip = &turn;
    std::vector<ClipReport> reports;
    const std::vector<Pose> line = BuildTimeline({walk}, 36, skeleton, &reports);
    // The length counts steps, so both frame 0 and frame 36 are there.
    ASSERT_EQ(37u, line.size());
    EXPECT_NEAR(0, PoseDistance(line[0], line[36]), 1e-5f);
    // Frame 18 shows source frame 18 * 30 / 36 = 15, half a turn. Its sign depends on which of the
    // two equal quaternions came out, hence fabs.
    EXPECT_NEAR(PI, std::fabs(ArmAngle(line[18])), 1e-4f);     // half way round
    // One frame of the range is 30 / 36 of a source frame: 12 degrees become 10.
    EXPECT_NEAR(2 * PI / 36, ArmAngle(line[1]), 1e-4f);
    EXPECT_EQ(1, reports[0].repeats);
    EXPECT_FLOAT_EQ(30.0f, reports[0].sourcePeriod);
    // A short loop repeats: four frames into 36.
    const PsaClip quick = TurningClip(4, 2 * PI / 4);
    // The range holds a pointer, so the clip has to live until BuildTimeline has run.
    walk.clip = &quick;
    // Emptied so that reports[0] can only describe the second run.
    reports.clear();
    BuildTimeline({walk}, 36, skeleton, &reports);
    // 36 / 4 = 9 whole rounds, played at the source's own speed.
    EXPECT_EQ(9, reports[0].repeats);
    EXPECT_LT(reports[0].closingError, 1e-5f);
    // A clip whose last frame repeats its first loops over one frame less.
    const PsaClip closed = TurningClip(11, 2 * PI / 10);
    // Frame 10 has made the full turn. Its quaternion is the negative of frame 0's although the
    // pose is the same, so the comparison has to treat both signs as equal.
    EXPECT_FLOAT_EQ(10.0f, CyclePeriod(ClipPoses(closed, skeleton)));
}

TEST(UnitClips, ExcerptsFadeIntoTheirBoundaryAndGapsBlendAcross)
{
    const Skeleton skeleton = TwoBones();
    const PsaClip slow = TurningClip(60, 0.01f);
    Pose boundary = ClipPoses(slow, skeleton)[0];
    // The source's arm runs from 0 to 0.59, so an angle of -0.5 can only come from the boundary.
    boundary[1].rotation = AboutY(-0.5f);
    ClipRange stand, talk;
    stand.name = "Stand";
    stand.first = 10;
    stand.last = 40;
    stand.clip = &slow;
    stand.fit = ClipFit::Excerpt;
    stand.sourceStart = 5;
    stand.boundary = boundary;
    // Copies the clip and the fit along with the rest, which is why the boundary and the source
    // start are reset below.
    talk = stand;
    talk.name = "Talk";
    talk.first = 40;   // shares its first frame with the stand's last
    talk.last = 50;
    talk.boundary.clear();
    talk.sourceStart = 20;
    const std::vector<Pose> line = BuildTimeline({stand, talk}, 55, skeleton, nullptr);
    // The stand starts in its boundary pose and plays the source at its own speed in between.
    EXPECT_NEAR(-0.5f, ArmAngle(line[10]), 1e-4f);
    // Frame 25 is 15 after the range's start, and the excerpt starts at source frame 5, so it
    // shows source frame 20. It lies far enough from both ends that no fade reaches it.
    EXPECT_NEAR(0.01f * (5 + 15), ArmAngle(line[25]), 1e-4f);
    // The shared frame is the talk's first: its own source frame 20.
    EXPECT_NEAR(0.2f, ArmAngle(line[40]), 1e-4f);
    // Without a boundary the excerpt returns to its own first pose, so the talk ends at 0.2 as it
    // began.
    EXPECT_NEAR(ArmAngle(line[40]), ArmAngle(line[50]), 1e-4f);
    // Frames 0 to 9 lead into the stand; 51 to 55 hold the talk's end.
    EXPECT_NEAR(ArmAngle(line[10]), ArmAngle(line[0]), 1e-4f);
    EXPECT_NEAR(ArmAngle(line[50]), ArmAngle(line[55]), 1e-4f);
    // A clip of the wrong skeleton is refused.
    PsaClip three = slow;
    // Only the count is changed; the frames still hold two bones. The count alone must be enough
    // for the refusal.
    three.boneCount = 3;
    stand.clip = &three;
    EXPECT_THROW(BuildTimeline({stand}, 55, skeleton, nullptr), std::runtime_error);
}

TEST(UnitSpace, TheMirrorKeepsRotationsAndPlacementsConsistent)
{
    // Into the scene's space (y and z swapped), a turned and moved point lands where the turned and
    // moved transform takes the point's own image.
    const Quat turns[] = {AboutY(0.7f), NormalizeRotation({0.3f, -0.2f, 0.5f, 0.8f}), {1, 0, 0, 0}};
    const Vec3 points[] = {{1, 2, 3}, {-0.5f, 0.25f, 4}};
    for (const Quat& q : turns)
        for (const Vec3& p : points)
        {
            const RigidTransform t{{0.5f, -1, 2}, q};
            // For the half turn about x and the point (1, 2, 3): turned it is (1, -2, -3), moved
            // (1.5, -3, -1), swapped (1.5, -1, -3), and times 3 it is (4.5, -3, -9). Swapping two
            // axes reverses the sense of rotation, so copying the quaternion with y and z
            // exchanged would not get there.
            const Vec3 expected = SceneVector(t.Apply(p)) * 3;
            // The point is already scaled, so SceneTransform may scale the translation but must
            // leave the rotation at unit length.
            const Vec3 got = SceneTransform(t, 3).Apply(SceneVector(p) * 3);
            EXPECT_NEAR(expected.x, got.x, 1e-4f);
            EXPECT_NEAR(expected.y, got.y, 1e-4f);
            EXPECT_NEAR(expected.z, got.z, 1e-4f);
            // Its matrix (row vectors) does the same.
            const Vec3 byMatrix = SceneTransform(t, 3).Matrix().TransformPoint(SceneVector(p) * 3);
            EXPECT_NEAR(expected.x, byMatrix.x, 1e-4f);
            EXPECT_NEAR(expected.z, byMatrix.z, 1e-4f);
        }
}
}
