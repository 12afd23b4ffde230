// The fluid solver on the headless GL device, its protocol: what a step without time, a reset and the
// first step on textures made afresh do to the nine solver textures and the target; the affector
// buffer; the report of a step out of range; and the records as its compiled passes read them.
#include "fluidsolverfixture.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::clouds::CloudAffector;
using orvel::clouds::GpuCloudConstants;
using orvel::clouds::GpuCloudsParameters;
using orvel::test::CaptureWarnings;
using orvel::test::Float4Texel;
using orvel::test::FluidSolverTest;
using orvel::test::Layer;
using orvel::test::Texel;

namespace
{
// Values no pass writes: texel i of texture t holds (t + 1, i, -t, 0.5).
std::vector<Float4Texel> Marked(size_t n, int t)
{
    // The texture number is in x and z and the texel number in y, so a texel copied from another
    // texture or moved within its own fails the comparison: texel 5 of texture 2 holds (3, 5, -2,
    // 0.5). Whole numbers up to 2^24 are exact in a float, so callers compare with == and need no
    // tolerance.
    std::vector<Float4Texel> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = {float(t + 1), float(i), -float(t), 0.5f};
    return v;
}
} // namespace

// The method is to bring the solver into a running state, overwrite its textures and the target
// with recognisable values, and then require every one of them back unchanged.
TEST_F(FluidSolverTest, AStepWithoutTimeOrResetChangesNothingNotEvenTheTarget)
{
    const Layer layer = SolverLayer(8);
    const GpuCloudsParameters p = Simulation(layer);
    MakeCloudyTarget(layer);
    // The reset is followed by an ordinary step, so the textures exist and the solver has run
    // before they are marked. The step tested below then can't count as the first one on fresh
    // textures, which would start from the target.
    Step(p, 60.0f, true);
    Step(p, 60.0f);
    // The pointers are taken after the steps above, because a running solver exchanges the A and B
    // textures. From here on the array stands for fixed textures, whatever role each has later.
    Texture* const textures[] = {generator.VelocityA(),   generator.VelocityB(), generator.Divergence(),
                                 generator.PressureA(),   generator.PressureB(), generator.PropertiesA(),
                                 generator.PropertiesB(), generator.Vorticity(), generator.VorticityField()};
    const size_t n = size_t(layer.w) * layer.l * layer.h;
    for (int t = 0; t < 9; ++t)
        Write4(textures[t], Marked(n, t));
    // The values differ between neighbours along each axis, by 1, 3 and 7 modulo 256: texel (5, 2,
    // 3) gets 5 + 6 + 21 = 32. A target written again from marked or shifted data would therefore
    // not match.
    MakeTarget(layer, [](int x, int y, int z) { return (x + 3 * y + 7 * z) % 256; });
    // Read back from the texture instead of worked out from the pattern, so that the comparison
    // also covers the channels the pattern doesn't describe.
    const std::vector<Texel> target = ReadTarget();

    // No time, and time run backwards (which advances nothing), without a reset.
    for (float seconds : {0.0f, -60.0f})
    {
        // The marks are not written again between the two rounds. The second round relies on the
        // first having left everything as it was.
        Step(p, seconds);
        // The accessors are asked again because they return the textures by their present role.
        // Exchanging a pair without writing to it would leave all texels intact and show only
        // here.
        const Texture* const now[] = {
            generator.VelocityA(),   generator.VelocityB(), generator.Divergence(),
            generator.PressureA(),   generator.PressureB(), generator.PropertiesA(),
            generator.PropertiesB(), generator.Vorticity(), generator.VorticityField()};
        for (int t = 0; t < 9; ++t)
        {
            EXPECT_EQ(now[t], textures[t]) << "no exchange of the pairs, texture " << t;
            EXPECT_TRUE(Read4(textures[t]) == Marked(n, t))
                << "texture " << t << " after " << seconds << " s";
        }
        const std::vector<Texel> after = ReadTarget();
        // A texel is four bytes without padding, so comparing memory compares exactly the stored
        // channels, the light depths as well as the density.
        EXPECT_EQ(std::memcmp(after.data(), target.data(), after.size() * sizeof(Texel)), 0) << seconds;
    }
}

// A reset with time to spare still runs no solver pass: it clears the velocity, initialises the
// properties from the target and copies them back; every other texture keeps what it held.
TEST_F(FluidSolverTest, AResetClearsInitialisesAndCopiesAndRunsNoSolverPass)
{
    const Layer layer = SolverLayer(8);
    const GpuCloudsParameters p = Simulation(layer);
    MakeCloudyTarget(layer);
    Step(p, 60.0f, true);
    Step(p, 60.0f);
    const size_t n = size_t(layer.w) * layer.l * layer.h;
    // These pointers keep naming the same textures after the reset has exchanged the properties
    // pair. The checks below depend on that, since PropertiesA() then returns what is called
    // propertiesB here.
    Texture* const velocityA = generator.VelocityA();
    Texture* const velocityB = generator.VelocityB();
    Texture* const propertiesA = generator.PropertiesA();
    Texture* const propertiesB = generator.PropertiesB();
    // Two of the nine textures are left out because the reset writes them: velocityB, which is
    // cleared, and propertiesB, which receives the initial properties. The order of this list
    // decides each texture's mark number.
    Texture* const untouched[] = {velocityA,
                                  generator.Divergence(),
                                  generator.PressureA(),
                                  generator.PressureB(),
                                  generator.Vorticity(),
                                  generator.VorticityField(),
                                  propertiesA};
    int t = 0;
    for (Texture* u : untouched)
        Write4(u, Marked(n, t++));
    // Mark 20 is used by none of the others, which have 0 to 6. It is also not zero, so the later
    // check for zeros proves that this reset did the clearing.
    Write4(velocityB, Marked(n, 20));
    // The target's light channels hold a mark that the copy must replace.
    MakeTarget(layer, [&](int x, int y, int z)
               { return x >= 4 && x < 12 && y >= 4 && y < 12 && z >= 2 && z < 6 ? 180 : 0; });
    {
        // The texels are read, changed and written back so that the density in b stays as
        // MakeTarget left it and only the three depth channels get the mark.
        std::vector<Texel> marked = ReadTarget();
        for (Texel& k : marked)
            k.r = k.g = k.a = 7;
        target->SetTexels(Context(), marked.data(), 0, int(marked.size()));
    }
    // Taken after the marking and before the reset, because the reset writes its result into this
    // same target.
    const std::vector<Texel> before = ReadTarget();

    Step(p, 60.0f, true);

    // The velocity pair is not exchanged by a reset, unlike the properties pair. The cleared
    // texture must still be the one in the B role.
    EXPECT_EQ(generator.VelocityB(), velocityB);
    for (const Float4Texel& v : Read4(velocityB))
        ASSERT_TRUE(v == (Float4Texel{0, 0, 0, 0})) << "the air is still after a reset";
    // The counter starts again at 0 and the list is walked in the same order, so each texture is
    // compared with the mark it was given.
    t = 0;
    for (Texture* u : untouched)
    {
        EXPECT_TRUE(Read4(u) == Marked(n, t)) << "texture " << t << " was written";
        ++t;
    }
    ASSERT_EQ(generator.PropertiesA(), propertiesB) << "the initialised properties are the current ones";
    const std::vector<Float4Texel> properties = Read4(propertiesB);
    const std::vector<Texel> after = ReadTarget();
    for (size_t i = 0; i < n; ++i)
    {
        // The density is held as a fraction: the cloud's byte 180 becomes 180 / 255, about 0.706.
        // Writing that fraction back to an eight-bit channel gives 180 again, which is why the
        // next check can ask for equal bytes.
        ASSERT_FLOAT_EQ(properties[i].x, before[i].b / 255.0f) << i;
        EXPECT_EQ(after[i].b, before[i].b) << "the density goes back unchanged, texel " << i;
        EXPECT_NE(after[i].r, 7) << "the light is computed again, texel " << i;
    }
    // Light: no cloud towards it from the clear top layer, more and more of it lower down in the cloud.
    EXPECT_EQ(after[Index(layer, 8, 8, layer.h - 1)].r, 0);
    // The column at (8, 8) runs through the middle of the block, whose cloud fills z = 2 to 5, so
    // this compares its lowest layer with its highest. The stored byte grows with the depth, being
    // its scaled square root, so bytes can be compared directly.
    EXPECT_GT(after[Index(layer, 8, 8, 2)].r, after[Index(layer, 8, 8, 5)].r);
}

// The solver's textures are made afresh by a device restore (the renderer does not ask for a reset
// then) and by a new grid size: the first step on them starts from the target as a reset would, rather
// than stepping textures that hold no state.
TEST_F(FluidSolverTest, TheFirstStepOnTexturesMadeAfreshStartsFromTheTarget)
{
    Layer layer = SolverLayer(8);
    GpuCloudsParameters p = Simulation(layer);
    MakeCloudyTarget(layer);
    // The reset and the three pushed steps give the old textures a moving state, so there is
    // something to lose when the device objects are made again.
    Step(p, 60.0f, true);
    const std::map<int, CloudAffector> push = {{1, Affector(CentreKm(p), 0, vec3(1000, 0, 0), 1.0f, 1.5f)}};
    for (int i = 0; i < 3; ++i)
        Step(p, 60.0f, false, push);

    // The generator object itself lives on and only its device objects are replaced. The targets
    // are handed over again after the restore and before the next step.
    generator.InvalidateDeviceObjects();
    generator.RestoreDeviceObjects(platform);
    generator.SetDirectTargets(targets);
    // Each round tests one cause. At 8 the grid is the same as before, so only the device restore
    // has made the textures new. At 4 the device is unchanged and the new size is the reason.
    for (int h : {8, 4})
    {
        layer = SolverLayer(h);
        p = Simulation(layer);
        MakeCloudyTarget(layer);
        const std::vector<Texel> before = ReadTarget();
        // No reset is asked for, and both time and a pushing affector are supplied. If the solver
        // passes ran here, the push would have a chance to show in the velocity, which is required
        // to be zero below.
        Step(p, 60.0f, false, push);
        const std::vector<Float4Texel> properties = Read4(generator.PropertiesA());
        // The loop uses one index for both arrays, so their sizes must agree first. In the second
        // round this also shows that the properties texture took the new grid size.
        ASSERT_EQ(properties.size(), before.size());
        for (size_t i = 0; i < properties.size(); ++i)
        {
            ASSERT_FLOAT_EQ(properties[i].x, before[i].b / 255.0f) << h << ": " << i;
            ASSERT_TRUE(std::isfinite(properties[i].y) && std::isfinite(properties[i].z)) << h << ": " << i;
            // The lower bound rejects a texel left at zero, which the finiteness test alone would
            // let through.
            ASSERT_GT(properties[i].z, 250.0f) << h << ": " << i;
        }
        // VelocityB is the texture that a reset clears, so zeros throughout mean that the start
        // from the target was taken and the push has not yet acted.
        for (const Float4Texel& v : Read4(generator.VelocityB()))
            ASSERT_TRUE(v == (Float4Texel{0, 0, 0, 0}));
    }
}

// The affectors go to the buffer in id order, their positions wrapped into the layer (y by its length,
// here twice its width); the caller's map keeps its own; the buffer grows to twice what is needed
// only when it must and keeps its size without affectors.
TEST_F(FluidSolverTest, AffectorsReachTheBufferWrappedInIdOrder)
{
    const Layer layer = SolverLayer(4);
    GpuCloudsParameters p = Simulation(layer);
    // With L = 2 W, wrapping y by the wrong side gives a different answer. Affector 5 has y = oy -
    // 0.5 L = oy - W: adding the length gives oy + 0.5 L, while adding the width would give only
    // oy.
    p.extents.y = 2.0f * p.extents.x;
    MakeCloudyTarget(layer);
    // The parameters are in metres and the affector positions in kilometres.
    const float W = p.extents.x / 1000.0f, L = p.extents.y / 1000.0f;
    const float ox = p.origin.x / 1000.0f, oy = p.origin.y / 1000.0f;
    // The entries are listed out of order on purpose for the order check; a std::map walks them as
    // 2, 5, 9. Affector 5 lies two widths too far in x (2.5 W becomes 0.5 W). Affector 9 is off on
    // both axes: -0.25 W becomes 0.75 W and 1.75 L becomes 0.75 L. Affector 2 is inside already
    // and must stay where it is.
    std::map<int, CloudAffector> affectors = {
        {5, Affector(vec3(ox + 2.5f * W, oy - 0.5f * L, 2.2f), 1, vec3(3, 4, 25), 0.5f, 1.5f)},
        {9, Affector(vec3(ox - 0.25f * W, oy + 1.75f * L, 2.0f), 2, vec3(0, 0, 0), 1.0f, 2.5f)},
        {2, Affector(vec3(ox + 0.5f * W, oy + 0.5f * L, 2.0f), 0, vec3(-1, 0, 0), 0.25f, 0.5f)},
    };
    const std::map<int, CloudAffector> copy = affectors;
    // This is a reset, which runs no solver pass, yet the checks below expect the buffer and the
    // count to be filled in all the same.
    Step(p, 60.0f, true, affectors);

    ASSERT_EQ(generator.Affectors().GetCount(), 20) << "three fit in the buffer a restore makes";
    EXPECT_EQ(generator.gpuCloudConstants.affectorCount, 3);
    const CloudAffector* b = generator.Affectors().GetBuffer(Context());
    // Stops the test here when the buffer can't be read, since the loop below goes through this
    // pointer.
    ASSERT_NE(b, nullptr);
    const vec3 expected[] = {vec3(ox + 0.5f * W, oy + 0.5f * L, 2.0f),
                             vec3(ox + 0.5f * W, oy + 0.5f * L, 2.2f),
                             vec3(ox + 0.75f * W, oy + 0.75f * L, 2.0f)};
    const int ids[] = {2, 5, 9};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(b[i].position.x, expected[i].x, 1e-3f) << ids[i];
        EXPECT_NEAR(b[i].position.y, expected[i].y, 1e-3f) << ids[i];
        // Only x and y are wrapped, so the height must arrive exactly, while the other two are
        // allowed the rounding of the wrap.
        EXPECT_EQ(b[i].position.z, expected[i].z) << ids[i];
        const CloudAffector& a = copy.at(ids[i]);
        EXPECT_EQ(b[i].type, a.type);
        EXPECT_EQ(b[i].motion.z, a.motion.z);
        EXPECT_EQ(b[i].strength, a.strength);
        EXPECT_EQ(b[i].size, a.size);
        EXPECT_EQ(affectors.at(ids[i]).position.x, a.position.x) << "the caller's map is not changed";
    }

    std::map<int, CloudAffector> many;
    // 25 affectors don't fit in the 20 entries, so the buffer has to grow, to 2 * 25 = 50.
    for (int i = 0; i < 25; ++i)
        many[i] = Affector(CentreKm(p), 0, vec3(0, 0, 0), 0.0f, 1.0f);
    Step(p, 60.0f, false, many);
    EXPECT_EQ(generator.Affectors().GetCount(), 50);
    EXPECT_EQ(generator.gpuCloudConstants.affectorCount, 25);
    Step(p, 60.0f, false, {});
    EXPECT_EQ(generator.Affectors().GetCount(), 50) << "no affectors: the buffer keeps its size";
    // With the buffer still at 50 entries, its size no longer tells how many are in use. The count
    // must fall to 0 even though nothing is uploaded.
    EXPECT_EQ(generator.gpuCloudConstants.affectorCount, 0);
}

// A step longer than the bound (a day, as a jump of the sky's time gives) is taken as the bound and
// said once; a step that is not a number advances nothing.
TEST_F(FluidSolverTest, AStepOutOfRangeIsBoundedAndReportedOnce)
{
    const Layer layer = SolverLayer(4);
    const GpuCloudsParameters p = Simulation(layer);
    MakeCloudyTarget(layer);
    // Done before any warnings are captured, so that the step under test is an ordinary one on
    // textures that already hold a state.
    Step(p, 60.0f, true);
    // A tool keeps the air moving, so that each step that runs changes the properties.
    const std::map<int, CloudAffector> push = {{1, Affector(CentreKm(p), 1, vec3(1000, 0, 25), 1.0f, 1.5f)}};
    {
        // The inner scope ends this capture before the next one begins, so the second holds only
        // what is said after the first report.
        CaptureWarnings warnings;
        // SimulationStep is called directly here, with its time in days: 1.0 is 86400 seconds,
        // against a bound of 60.
        generator.SimulationStep(Context(), p, target, 1.0f, false, simulation, push);
        const std::string text = warnings.Text();
        EXPECT_NE(text.find("out of range"), std::string::npos) << text;
        // The first and last places where the text is found are the same only if it occurs once.
        // They would also agree if it were absent, which is why the check before this one is
        // needed.
        EXPECT_EQ(text.find("out of range"), text.rfind("out of range")) << text;
    }
    EXPECT_FLOAT_EQ(generator.gpuCloudConstants.timeStepSeconds, 60.0f);
    // PropertiesA() is called anew for each reading in this test, because a step that runs
    // exchanges the pair and a kept pointer could name the older state.
    const std::vector<Float4Texel> properties = Read4(generator.PropertiesA());
    CaptureWarnings warnings;
    generator.SimulationStep(Context(), p, target, 1.0f, false, simulation, push);
    EXPECT_FALSE(Read4(generator.PropertiesA()) == properties) << "the second day-long step ran";
    const std::vector<Float4Texel> stepped = Read4(generator.PropertiesA());
    // SimulationTimeStep turns a NaN into a step of 0 and also flags it as out of range. This call
    // therefore tests the silence as well: the flag is raised again, but nothing more may be said.
    generator.SimulationStep(Context(), p, target, std::nanf(""), false, simulation, push);
    EXPECT_TRUE(Read4(generator.PropertiesA()) == stepped) << "a step that is not a number advances nothing";
    EXPECT_EQ(warnings.Text(), "") << "said once";
}

namespace
{
// The field's name serves both as the text looked up in the compiled program and as the member
// whose offset is taken, so a member must have the same name in the shader and in C++.
#define MEMBER(field)                                                                                        \
    std::pair<const char*, size_t>                                                                           \
    {                                                                                                        \
#field, offsetof(GpuCloudConstants, field)                                                           \
    }
// A member added to GpuCloudConstants is checked only once it is listed here. The size check in
// the test can miss it if it fits into the padding at the end.
const std::vector<std::pair<const char*, size_t>> kConstantMembers = {MEMBER(transformMatrix),
                                                                      MEMBER(fillRange),
                                                                      MEMBER(gridAspect),
                                                                      MEMBER(noiseResolution),
                                                                      MEMBER(extinctions),
                                                                      MEMBER(stepLength),
                                                                      MEMBER(baseAltitudeKm),
                                                                      MEMBER(spareA),
                                                                      MEMBER(noiseOctaves),
                                                                      MEMBER(threadOffset),
                                                                      MEMBER(spareB),
                                                                      MEMBER(noisePhase),
                                                                      MEMBER(noisePersistence),
                                                                      MEMBER(cloudiness),
                                                                      MEMBER(inverseLightGridDepth),
                                                                      MEMBER(inverseGridDepth),
                                                                      MEMBER(gridDepth),
                                                                      MEMBER(baseLayer),
                                                                      MEMBER(transition),
                                                                      MEMBER(upperDensity),
                                                                      MEMBER(diffusivity),
                                                                      MEMBER(octaveNormaliser),
                                                                      MEMBER(maskThickness),
                                                                      MEMBER(maskCentre),
                                                                      MEMBER(maskRadius),
                                                                      MEMBER(maskInnerRadius),
                                                                      MEMBER(extentsKm),
                                                                      MEMBER(timeStepSeconds),
                                                                      MEMBER(lightDirection),
                                                                      MEMBER(jacobiWeightA),
                                                                      MEMBER(jacobiWeightB),
                                                                      MEMBER(wrap),
                                                                      MEMBER(viscosityTerm),
                                                                      MEMBER(groundTemperatureK),
                                                                      MEMBER(originKm),
                                                                      MEMBER(vorticityConfinement),
                                                                      MEMBER(worleyNoise),
                                                                      MEMBER(worleyScale),
                                                                      MEMBER(spareC),
                                                                      MEMBER(affectorCount),
                                                                      MEMBER(saturationHumidity),
                                                                      MEMBER(cloudVolumeCount),
                                                                      MEMBER(spareD),
                                                                      MEMBER(solverConstant),
                                                                      MEMBER(layerThicknessKm)};
#undef MEMBER

// Returns -1 when the program has no active resource of that name. No member's expected offset or
// size is -1, so a missing or renamed member fails the comparison like a misplaced one.
GLint ResourceProperty(GLuint program, GLenum interface, const char* name, GLenum property)
{
    const GLuint index = glGetProgramResourceIndex(program, interface, name);
    if (index == GL_INVALID_INDEX)
        return -1;
    // Starts at -1 so that a query which writes nothing gives the same answer as an unknown name.
    GLint value = -1;
    glGetProgramResourceiv(program, interface, index, 1, &property, 1, nullptr, &value);
    return value;
}
} // namespace

// Every pass of the solver, as compiled, reads the constant record at the offsets of the C++ record,
// and the force and cloud-update passes read the affectors as CloudAffector lays them out.
TEST_F(FluidSolverTest, TheCompiledPassesReadTheRecordsAsTheyAreWritten)
{
    Effect* e = generator.GetEffect();
    ASSERT_NE(e, nullptr);
    // Technique and pass names, as the effect looks them up. The jacobi technique appears twice
    // because its clearing and iterating passes are separate programs, each with its own compiled
    // layout to check.
    const std::vector<std::pair<const char*, const char*>> passes = {
        {"jacobi", "clear"},        {"jacobi", "iterate"}, {"init_simulation", "0"},
        {"advection", "0"},         {"diffusion", "0"},    {"vorticity", "0"},
        {"vorticity_field", "0"},   {"force", "0"},        {"divergence", "0"},
        {"subtract_gradient", "0"}, {"cloud_update", "0"}, {"simulated_to_target", "0"}};
    for (const auto& [technique, passName] : passes)
    {
        EffectTechnique* t = e->GetTechniqueByName(technique);
        ASSERT_NE(t, nullptr) << technique;
        // The program handle belongs to the GL pass class, so the general pass is cast down. A
        // pass of another kind gives null and stops the test at the next line.
        auto* pass = dynamic_cast<opengl::EffectPass*>(t->GetPass(passName));
        ASSERT_NE(pass, nullptr) << technique << " " << passName;
        const GLuint program = pass->GetProgram();
        const std::string where = std::string(technique) + "/" + passName;
        // The block's size is expected in whole 16-byte units, so the C++ size is rounded up: 260
        // bytes would become 275 / 16 * 16 = 272, and 256 would stay 256.
        EXPECT_EQ(ResourceProperty(program, GL_UNIFORM_BLOCK, "GpuCloudConstants", GL_BUFFER_DATA_SIZE),
                  int((sizeof(GpuCloudConstants) + 15) / 16 * 16))
            << where;
        for (const auto& [name, offset] : kConstantMembers)
            EXPECT_EQ(ResourceProperty(program, GL_UNIFORM, name, GL_OFFSET), GLint(offset))
                << where << " " << name;
        // The label built for the messages also picks out the passes whose affector buffer is
        // examined.
        if (where == "force/0" || where == "cloud_update/0")
        {
            // Offsets are counted from the start of the buffer block, so those of element 0 equal
            // the C++ offsets only while the array is the first thing in the block.
            const std::pair<const char*, size_t> fields[] = {
                {"cloudAffectors_data[0].position", offsetof(CloudAffector, position)},
                {"cloudAffectors_data[0].type", offsetof(CloudAffector, type)},
                {"cloudAffectors_data[0].motion", offsetof(CloudAffector, motion)},
                {"cloudAffectors_data[0].strength", offsetof(CloudAffector, strength)},
                {"cloudAffectors_data[0].size", offsetof(CloudAffector, size)}};
            for (const auto& [name, offset] : fields)
                EXPECT_EQ(ResourceProperty(program, GL_BUFFER_VARIABLE, name, GL_OFFSET), GLint(offset))
                    << where << " " << name;
            // Correct offsets in element 0 say nothing about where element 1 begins, so the stride
            // is checked too. Under std430 rules a struct holding a vec3 is rounded up to 16
            // bytes: fields ending at byte 36 give a stride of 48, and the C++ record must be
            // padded to match.
            EXPECT_EQ(ResourceProperty(program, GL_BUFFER_VARIABLE, "cloudAffectors_data[0].position",
                                       GL_TOP_LEVEL_ARRAY_STRIDE),
                      GLint(sizeof(CloudAffector)))
                << where;
        }
    }
}
