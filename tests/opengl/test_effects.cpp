// Effects: loading by name, groups, techniques and passes by name and index, defines and includes, the
// failures (missing effect, missing technique, broken shader, bad file) and the compiled-program cache.
#include "gltestfixture.h"
#include "pixeltarget.h"
#include "platform/opengl/compileroutput.h"
#include "platform/crossplatform/effect.h"
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <iostream>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::CaptureWarnings;

namespace
{
// Loads effects by name through the platform on a live OpenGL context and checks what comes back:
// lookups, warnings, values computed by shaders and counts of how programs were obtained. Where a
// shader's result matters, RunValuePass dispatches one compute pass and reads the float it wrote.
// Some tests write their own effect and shader files into a temporary folder and push it as a
// shader path before loading. Shader paths, the build mode, the binary folder and the programs
// held in memory are platform state, so the order in which a test changes them and calls
// CreateEffect decides what each count means.
class EffectTest : public orvel::test::GLTest
{
protected:
    // Runs one pass that writes one float into a storage buffer and returns the float.
    float RunValuePass(Effect* effect, EffectTechnique* technique, int pass)
    {
        StructuredBuffer<float> out;
        out.RestoreDeviceObjects(platform, 1, true, true);
        // The buffer is bound to the shader's block by name before Apply, so the block in the
        // shader has to be called outputValue.
        out.ApplyForWriting(Context(), effect, "outputValue");
        effect->Apply(Context(), technique, pass);
        platform->DispatchCompute(Context(), 1, 1, 1);
        effect->Unapply(Context());
        out.CopyToReadBuffer(Context());
        // Waits until the GPU has finished the dispatch and the copy, so that the mapped memory
        // holds this pass's value.
        glFinish();
        const float* v = out.MapReadBuffer(Context());
        // A failed mapping gives -1, which no caller expects, so it shows up as a failed
        // comparison and not as a null read.
        float result = v ? *v : -1.0f;
        out.UnmapReadBuffer(Context());
        effect->UnbindTextures(Context());
        return result;
    }
};

TEST_F(EffectTest, GroupsTechniquesAndPassesByNameAndIndex)
{
    // CreateEffect hands back a raw pointer that the caller owns, so the tests put it in a
    // unique_ptr.
    std::unique_ptr<Effect> e(platform->CreateEffect("test_groups"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetName(), "test_groups");

    // The default group holds the techniques declared outside any group, in file order.
    ASSERT_NE(e->GetTechniqueByIndex(0), nullptr);
    EXPECT_EQ(e->GetTechniqueByIndex(0)->GetName(), "plain");
    // The default group has one technique, so index 1 is already past its end; an index outside
    // the range gives null on either side.
    EXPECT_EQ(e->GetTechniqueByIndex(1), nullptr);
    EXPECT_EQ(e->GetTechniqueByIndex(-1), nullptr);

    EffectTechniqueGroup* variants = e->GetTechniqueGroupByName("variants");
    ASSERT_NE(variants, nullptr);
    EXPECT_EQ(variants->GetTechniqueCount(), 2);
    // These compare pointers: lookup by index and by name must reach the same object, not equal
    // copies.
    EXPECT_EQ(variants->GetTechniqueByIndex(1), variants->GetTechniqueByName("second"));
    EXPECT_EQ(variants->GetTechniqueByIndex(2), nullptr);
    EXPECT_EQ(variants->GetTechniqueByName("third"), nullptr) << "a group finds only its own techniques";
    EXPECT_EQ(e->GetTechniqueGroupByName("nothing"), nullptr);
    // A technique of another group is still found through the effect.
    EXPECT_EQ(e->GetTechniqueByName("third"), e->GetTechniqueGroupByName("other")->GetTechniqueByName("third"));

    EffectTechnique* first = variants->GetTechniqueByName("first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPassCount(), 2);
    // Pass "b" is the second of two, so it is index 1, and index 2 below is the first one out of
    // range.
    EXPECT_EQ(first->GetPass("b"), first->GetPass(1));
    EXPECT_EQ(first->GetPass(2), nullptr);
    EXPECT_EQ(first->GetPass("c"), nullptr);
    EXPECT_EQ(first->GetPassIndex("a"), 0);
}

TEST_F(EffectTest, DefinesOfTheFileThePassAndTheCallerReachTheShaderThroughIncludes)
{
    // The expected numbers keep the three sources apart by decimal place: units from the file,
    // tens from the pass, hundreds from the caller. A wrong digit tells which define was lost.
    std::map<std::string, std::string> defines{{"EXTRA_VALUE", "100.0"}};
    std::unique_ptr<Effect> e(platform->CreateEffect("test_groups", defines));
    ASSERT_NE(e, nullptr);
    EffectTechnique* first = e->GetTechniqueGroupByName("variants")->GetTechniqueByName("first");
    // BASE_VALUE 1 from the file, PASS_VALUE per pass, EXTRA_VALUE from the caller; the include chain
    // gives the defaults of what is not defined.
    EXPECT_EQ(RunValuePass(e.get(), first, 0), 111.0f);
    // 121 is 1 from the file, 20 from pass "b" and 100 from the caller; pass "a" above gives 10 in
    // the tens place instead.
    EXPECT_EQ(RunValuePass(e.get(), first, 1), 121.0f);
    EXPECT_EQ(RunValuePass(e.get(), e->GetTechniqueByName("second"), 0), 131.0f);
    // "plain" shows no pass value, so its tens digit is 0: 1 + 0 + 100 = 101.
    EXPECT_EQ(RunValuePass(e.get(), e->GetTechniqueByName("plain"), 0), 101.0f);

    // The same effect without the caller's define must give 1, not 101: a program built with
    // EXTRA_VALUE may not be handed to a load that did not ask for it.
    std::unique_ptr<Effect> plain(platform->CreateEffect("test_groups"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(RunValuePass(plain.get(), plain->GetTechniqueByName("plain"), 0), 1.0f);
}

TEST_F(EffectTest, MissingEffectGivesNullAndAWarningNamingIt)
{
    // The capture has to exist before CreateEffect runs, because the warning is raised during the
    // load.
    CaptureWarnings w;
    Effect* e = platform->CreateEffect("no_such_effect");
    std::string text = w.Text();
    EXPECT_EQ(e, nullptr);
    EXPECT_NE(text.find("warning B0001: "), std::string::npos) << text;
    EXPECT_NE(text.find("no_such_effect"), std::string::npos) << text;
}

TEST_F(EffectTest, MissingTechniqueGivesNullWithoutAWarning)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_groups"));
    ASSERT_NE(e, nullptr);
    // Capturing starts after the load, so the empty text checked below is about the two lookups
    // alone.
    CaptureWarnings w;
    EXPECT_EQ(e->GetTechniqueByName("nothing"), nullptr);
    EXPECT_EQ(e->GetTechniqueGroupByName("variants")->GetTechniqueByName("nothing"), nullptr);
    EXPECT_EQ(w.Text(), "");
}

TEST_F(EffectTest, BrokenShaderGivesNullAndAWarningAtTheGlslFileAndLine)
{
    CaptureWarnings w;
    Effect* e = platform->CreateEffect("test_broken");
    std::string text = w.Text();
    EXPECT_EQ(e, nullptr);
    // The compiler's message is placed at the GLSL file and the line that holds the error.
    EXPECT_NE(text.find("broken.comp(5): warning B0001: "), std::string::npos) << text;
    // The compiler's own words must come through as well, here the undeclared identifier it
    // complains about.
    EXPECT_NE(text.find("notDeclaredAnywhere"), std::string::npos) << text;
}

TEST_F(EffectTest, ErrorInAnIncludedFileIsReportedAtThatFile)
{
    std::string dir = TempFolder("shaders");
    {
        // Each stream is a temporary that is destroyed at the end of its statement, which flushes
        // and closes the file before the effect is loaded.
        std::ofstream(dir + "/inc_broken.effect") << R"({"techniques":[{"name":"t","passes":[{"compute":"main.comp"}]}]})";
        std::ofstream(dir + "/main.comp") << "layout(local_size_x = 1) in;\n#include \"part.glsl\"\nvoid main() { f(); }\n";
        std::ofstream(dir + "/part.glsl") << "void f()\n{\n    int y = missingSymbol;\n}\n";
    }
    platform->PushShaderPath(dir.c_str());
    CaptureWarnings w;
    Effect* e = platform->CreateEffect("inc_broken");
    std::string text = w.Text();
    platform->PopShaderPath();
    EXPECT_EQ(e, nullptr);
    EXPECT_NE(text.find("part.glsl(3): warning B0001: "), std::string::npos) << text;
}

// A shader that builds with a compiler warning: its log reaches std::cout only while the output is piped.
TEST_F(EffectTest, PipedCompilerOutputPrintsTheLogsOfShadersThatBuilt)
{
    std::string dir = TempFolder("shaders");
    std::ofstream(dir + "/warns.effect") << R"({"techniques":[{"name":"t","passes":[{"compute":"warns.comp"}]}]})";
    platform->PushShaderPath(dir.c_str());
    // The unpiped round comes first and must print nothing; the piped round then builds the same
    // kind of shader and must print its log.
    for (bool piped : {false, true})
    {
        SCOPED_TRACE(piped ? "piped" : "not piped");
        // A source of its own each time: the driver gives no log for a shader it finds in its own cache.
        std::ofstream(dir + "/warns.comp")
            << "#extension GL_ORVEL_unheard_of : warn\nlayout(local_size_x = 1) in;\n"
               "layout(std430, binding = 0) buffer Out { float v[]; };\nvoid main() { v[0] = 1.0; }\n// "
            << std::chrono::steady_clock::now().time_since_epoch().count() << "\n";
        opengl::PipeCompilerOutput(piped);
        EXPECT_EQ(opengl::IsCompilerOutputPiped(), piped);
        // Built afresh each time: the platform keeps built programs in memory.
        platform->RecompileShaders();
        std::ostringstream out;
        // std::cout is pointed at a local stream for the length of the load. The old buffer has to
        // go back before that stream is destroyed, or std::cout would keep a dangling pointer.
        std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
        CaptureWarnings w;
        std::unique_ptr<Effect> e(platform->CreateEffect("warns"));
        std::cout.rdbuf(previous);
        EXPECT_NE(e, nullptr);
        // The log of a shader that built is not a warning of the platform, so this text stays
        // empty in both rounds.
        EXPECT_EQ(w.Text(), "");
        if (piped)
        {
            EXPECT_NE(out.str().find(": info: GLSL compute shader of effect warns"), std::string::npos) << out.str();
            EXPECT_NE(out.str().find("GL_ORVEL_unheard_of"), std::string::npos) << out.str();
        }
        else
            EXPECT_EQ(out.str(), "");
    }
    // Piping is switched by a free function and not through the effect, so it stays on after the
    // effects are gone unless it is switched off here.
    opengl::PipeCompilerOutput(false);
    platform->PopShaderPath();
}

TEST_F(EffectTest, BadEffectFilesGiveNullAndAWarning)
{
    struct Case
    {
        // Serves both as the file's base name and as the name passed to CreateEffect.
        const char* name;
        const char* contents;
        // A fragment the warning must contain: the offending value or file where there is one,
        // otherwise a word of the explanation.
        const char* expected;
    };
    // One mistake per file, so a case fails for its own reason. A pass with no stage and a pass
    // mixing compute with vertex break the same rule and expect the same word.
    const Case cases[] = {
        {"bad_json", "{ \"techniques\": [ ", "not a JSON object"},
        {"no_stage", R"({"techniques":[{"name":"t","passes":[{"name":"p"}]}]})", "either"},
        {"both_kinds",
         R"({"techniques":[{"name":"t","passes":[{"compute":"value.comp","vertex":"common/quad.vert"}]}]})",
         "either"},
        {"missing_file", R"({"techniques":[{"name":"t","passes":[{"compute":"nowhere.comp"}]}]})", "nowhere.comp"},
        {"bad_blend", R"({"techniques":[{"name":"t","passes":[{"vertex":"common/quad.vert","blend":"sideways"}]}]})",
         "sideways"},
        {"no_name", R"({"techniques":[{"passes":[]}]})", "name"},
    };
    std::string dir = TempFolder("shaders");
    platform->PushShaderPath(dir.c_str());
    for (const Case& c : cases)
    {
        std::ofstream(dir + "/" + c.name + ".effect") << c.contents;
        // A new capture for each case keeps the message of one file from satisfying the check of
        // the next.
        CaptureWarnings w;
        Effect* e = platform->CreateEffect(c.name);
        std::string text = w.Text();
        EXPECT_EQ(e, nullptr) << c.name;
        // Does nothing for the expected null; if a bad file did load, this frees the effect.
        delete e;
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ": " << text;
    }
    platform->PopShaderPath();
}

TEST_F(EffectTest, CompiledProgramsAreReusedFromTheFolderUntilTheSourcesChange)
{
    std::string bin = TempFolder("bin");
    std::string src = TempFolder("shaders");
    // Rewrites both files with only the stored number changed, so the value a pass returns tells
    // which version of the source its program came from.
    auto write = [&](const char* value) {
        std::ofstream(src + "/cached.effect") << R"({"techniques":[{"name":"t","passes":[{"compute":"c.comp"}]}]})";
        std::ofstream(src + "/c.comp") << "layout(local_size_x = 1) in;\nlayout(std430) writeonly buffer outputValue { "
                                          "float value[]; };\nvoid main() { value[0] = "
                                       << value << "; }\n";
    };
    write("1.0");
    platform->PushShaderPath(src.c_str());
    platform->SetShaderBinaryPath(bin.c_str());
    if (!platform->SupportsProgramBinaries())
    {
        // GTEST_SKIP returns from the test body, so the pushed path has to be removed first.
        platform->PopShaderPath();
        GTEST_SKIP() << "the driver gives no program binaries";
    }
    // The cast gives access to the counters of the OpenGL class. A null result stays null through
    // it, so the null checks after load still work.
    auto load = [&]() { return std::unique_ptr<opengl::Effect>(static_cast<opengl::Effect*>(platform->CreateEffect("cached"))); };

    // Nothing has been built from this source yet and the folder is empty: one program compiled,
    // none taken from the folder, and one file written there.
    auto cold = load();
    ASSERT_NE(cold, nullptr);
    EXPECT_EQ(cold->GetCompiledProgramCount(), 1);
    EXPECT_EQ(cold->GetCachedProgramCount(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bin), {}), 1);

    // The platform keeps built programs in memory; forgetting them makes the next load go to the folder.
    platform->RecompileShaders();
    auto warm = load();
    ASSERT_NE(warm, nullptr);
    EXPECT_EQ(warm->GetCompiledProgramCount(), 0);
    EXPECT_EQ(warm->GetCachedProgramCount(), 1);
    // Running the program that came from the folder shows that the stored binary works, not merely
    // that it was counted.
    EXPECT_EQ(RunValuePass(warm.get(), warm->GetTechniqueByIndex(0), 0), 1.0f);

    // Always-build compiles even with a valid program in the folder.
    platform->SetShaderBuildMode(ShaderBuildMode::ALWAYS_BUILD);
    // Memory and folder both hold a program for this source by now, so a count of 1 means that
    // both were passed over.
    auto always = load();
    EXPECT_EQ(always->GetCompiledProgramCount(), 1);
    // The mode is a bit set: the editor's break-on-failure (8) and debug (4) bits change nothing.
    platform->SetShaderBuildMode(static_cast<ShaderBuildMode>(1 | 8));
    EXPECT_EQ(load()->GetCompiledProgramCount(), 1);

    // Changed sources are compiled again, never served from the old program.
    platform->SetShaderBuildMode(ShaderBuildMode::BUILD_IF_CHANGED);
    // There is no RecompileShaders before this load, so the change has to be noticed even though
    // the program for "1.0" may still be in memory.
    write("2.0");
    auto changed = load();
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->GetCompiledProgramCount(), 1);
    EXPECT_EQ(RunValuePass(changed.get(), changed->GetTechniqueByIndex(0), 0), 2.0f);

    // Never-build compiles what has no program but stores nothing.
    platform->SetShaderBuildMode(ShaderBuildMode::NEVER_BUILD);
    write("3.0");
    // Counted before the load so that it can be compared afterwards. The writes go to the source
    // folder and cannot alter this number.
    auto files = std::distance(std::filesystem::directory_iterator(bin), {});
    auto never = load();
    ASSERT_NE(never, nullptr);
    EXPECT_EQ(never->GetCompiledProgramCount(), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bin), {}), files);
    // This is 12, the debug and break-on-failure bits without the always-build bit, and the
    // expectations are those of never-build.
    platform->SetShaderBuildMode(static_cast<ShaderBuildMode>(4 | 8));
    // Another new value is needed: with "3.0" again, the program built just before could be served
    // from memory and the compiled count would be 0.
    write("4.0");
    auto neverDebug = load();
    ASSERT_NE(neverDebug, nullptr);
    EXPECT_EQ(neverDebug->GetCompiledProgramCount(), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bin), {}), files);

    // A damaged program file is not trusted: the effect compiles instead.
    platform->SetShaderBuildMode(ShaderBuildMode::BUILD_IF_CHANGED);
    // Returns to the first source, for which a program has already been stored, and then
    // overwrites each file in the folder, so whichever one the load picks is damaged.
    write("1.0");
    for (auto& f : std::filesystem::directory_iterator(bin))
        std::ofstream(f.path(), std::ios::binary) << "OGLP garbage";
    // Without this the program for "1.0" could come from memory and the damaged file would not be
    // read at all.
    platform->RecompileShaders();
    auto damaged = load();
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(damaged->GetCompiledProgramCount(), 1);
    EXPECT_EQ(RunValuePass(damaged.get(), damaged->GetTechniqueByIndex(0), 0), 1.0f);

    platform->PopShaderPath();
}

TEST_F(EffectTest, ApplyingAPassThatDoesNotExistWarnsAndAppliesNothing)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_groups"));
    ASSERT_NE(e, nullptr);
    CaptureWarnings w;
    // Three ways to fail: an index past the end, an unknown pass name and a null technique, which
    // is what a failed technique lookup returns.
    e->Apply(Context(), e->GetTechniqueByName("plain"), 3);
    e->Apply(Context(), e->GetTechniqueByName("plain"), "nope");
    e->Apply(Context(), (EffectTechnique*)nullptr, 0);
    // With nothing applied the dispatch must warn too, which gives the third message checked
    // below.
    platform->DispatchCompute(Context(), 1, 1, 1);
    std::string text = w.Text();
    EXPECT_EQ(platform->GetAppliedEffect(), nullptr);
    EXPECT_NE(text.find("has no pass 3"), std::string::npos) << text;
    EXPECT_NE(text.find("has no pass nope"), std::string::npos) << text;
    EXPECT_NE(text.find("no effect pass applied"), std::string::npos) << text;
}

TEST_F(EffectTest, VariablesAreFoundByNameAndUnknownOnesGiveEmptyHandles)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ASSERT_NE(e, nullptr);
    // The type follows how the shader declares the name: an image that is written, a sampled
    // texture, a storage buffer and a uniform block each give a different one.
    EXPECT_EQ(e->GetShaderResource("target3D").type, ShaderResourceType::RW_TEXTURE);
    EXPECT_EQ(e->GetShaderResource("source3D").type, ShaderResourceType::TEXTURE);
    EXPECT_EQ(e->GetShaderResource("queryInputs").type, ShaderResourceType::STRUCTURED_BUFFER);
    EXPECT_EQ(e->GetShaderResource("TestConstants").type, ShaderResourceType::CONSTANT_BUFFER);
    ShaderResource none = e->GetShaderResource("nothing");
    EXPECT_FALSE(none.valid);
    // Binding through an empty handle does nothing (and does not crash).
    std::unique_ptr<Texture> t(platform->CreateTexture("t"));
    e->SetTexture(Context(), none, t.get());
    // A default-constructed handle must behave like the one returned for an unknown name.
    e->SetTexture(Context(), ShaderResource{}, t.get());
}
TEST_F(EffectTest, BuiltProgramsAreKeptInMemoryUntilRecompileShaders)
{
    platform->SetShaderBinaryPath("");
    // Forgets programs built earlier, so the counts below start from nothing.
    platform->RecompileShaders();
    std::unique_ptr<Effect> first(platform->CreateEffect("test_groups"));
    ASSERT_NE(first, nullptr);
    // "plain" and "third" are built from the same sources: the second of them is served by the first.
    const int programs = static_cast<opengl::Effect*>(first.get())->GetCompiledProgramCount();
    // The effect has five passes: one in "plain", two in "first", one in "second" and one in
    // "third". Four are compiled and the fifth is found in memory.
    EXPECT_EQ(programs, 4);
    EXPECT_EQ(static_cast<opengl::Effect*>(first.get())->GetMemoryProgramCount(), 1);
    std::unique_ptr<Effect> second(platform->CreateEffect("test_groups"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(static_cast<opengl::Effect*>(second.get())->GetCompiledProgramCount(), 0) << "nothing compiled again";
    EXPECT_EQ(static_cast<opengl::Effect*>(second.get())->GetMemoryProgramCount(), 5);
    // Gives the GL program behind pass 0 of the first technique in the default group, which is
    // "plain".
    auto program = [](Effect* e) {
        return static_cast<opengl::EffectPass*>(e->GetTechniqueByIndex(0)->GetPass(0))->GetProgram();
    };
    EXPECT_EQ(program(first.get()), program(second.get())) << "one program serves both";

    // Building ahead of use leaves the programs for the load that follows.
    platform->RecompileShaders();
    // Builds without returning an effect; the load after it must then compile nothing.
    ASSERT_TRUE(platform->EnsureEffectIsBuilt("test_compute"));
    std::unique_ptr<Effect> built(platform->CreateEffect("test_compute"));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(static_cast<opengl::Effect*>(built.get())->GetCompiledProgramCount(), 0);

    // ALWAYS_BUILD compiles all the same.
    platform->SetShaderBuildMode(ShaderBuildMode::ALWAYS_BUILD);
    std::unique_ptr<Effect> always(platform->CreateEffect("test_groups"));
    // Five and not four: in this mode even the two passes with equal sources are compiled
    // separately.
    EXPECT_EQ(static_cast<opengl::Effect*>(always.get())->GetCompiledProgramCount(), 5);
    // Has to be put back before the next load, which expects four compiled programs and so relies
    // on equal sources being shared again.
    platform->SetShaderBuildMode(ShaderBuildMode::BUILD_IF_CHANGED);

    // After RecompileShaders the next load compiles, and the effects that exist keep working programs.
    platform->RecompileShaders();
    std::unique_ptr<Effect> fresh(platform->CreateEffect("test_groups"));
    EXPECT_EQ(static_cast<opengl::Effect*>(fresh.get())->GetCompiledProgramCount(), programs);
    EffectTechnique* t = first->GetTechniqueGroupByName("variants")->GetTechniqueByName("first");
    // This effect shared its programs with the first one. Destroying it before the run shows that
    // the first still has a working program.
    second.reset();
    // 1 from the file plus 10 from pass "a"; no caller's define is given here, so there is no 100.
    EXPECT_EQ(RunValuePass(first.get(), t, 0), 11.0f);
    EXPECT_EQ(RunValuePass(fresh.get(), fresh->GetTechniqueGroupByName("variants")->GetTechniqueByName("first"), 0),
              11.0f);
}

TEST_F(EffectTest, ADrawWithNoPassAppliedWarnsOncePerEffectThatFailedToApply)
{
    std::unique_ptr<Effect> a(platform->CreateEffect("test_groups")), b(platform->CreateEffect("test_compute"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Counts occurrences, restarting one character after each hit until find reports no more.
    auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    CaptureWarnings w;
    // Three rounds of two failed Applies give six "has no pass" messages, while the message about
    // the dispatch appears once for each effect.
    for (int frame = 0; frame < 3; ++frame)
    {
        // The two effects take turns, so remembering just the last one warned about would not be
        // enough: it would change at each dispatch and all six would warn.
        a->Apply(Context(), a->GetTechniqueByName("plain"), 7);
        platform->DispatchCompute(Context(), 1, 1, 1);
        b->Apply(Context(), b->GetTechniqueByIndex(0), 9);
        platform->DispatchCompute(Context(), 1, 1, 1);
    }
    std::string text = w.Text();
    EXPECT_EQ(count(text, "no effect pass applied (effect test_groups"), 1);
    EXPECT_EQ(count(text, "no effect pass applied (effect test_compute"), 1);
    EXPECT_EQ(count(text, "has no pass"), 6) << "each failed Apply still says so";
}

struct DrawConstants
{
    // A static member takes no room in the record, so solidColour starts at byte 0 and layer at
    // byte 16.
    static constexpr int bindingIndex = 4;
    float solidColour[4];
    int layer;
};

TEST_F(EffectTest, AScissoredPassClipsToItsViewportAndLaterPassesStillWrite)
{
    std::unique_ptr<Effect> draw(platform->CreateEffect("test_draw"));
    ASSERT_NE(draw, nullptr);
    ConstantBuffer<DrawConstants> solid;
    solid.RestoreDeviceObjects(platform);
    solid.LinkToEffect(draw.get(), "SolidConstants");
    solid.solidColour[0] = solid.solidColour[3] = 1.0f;
    draw->SetConstantBuffer(Context(), &solid);
    orvel::test::PixelTarget target(platform, 16, 16);
    target.Activate();
    // The rectangle starts at (4, 4) and is 8 by 8, so 64 of the target's 256 pixels must be lit.
    platform->DrawQuad(Context(), 4, 4, 8, 8, draw.get(), draw->GetTechniqueByName("scissored"), 0);
    target.Deactivate();
    target.Read();
    EXPECT_EQ(target.CountLit(), 64) << "the scissored pass fills its rectangle";

    // The next pass names no rasterizer state, so the scissor test stays on: its rectangle must be the viewport.
    target.Activate();
    // If the 8 by 8 scissor rectangle were still in force, this draw would again light 64 pixels
    // and not 16 * 16 = 256.
    draw->Apply(Context(), draw->GetTechniqueByName("solid"), 0);
    platform->DrawQuad(Context());
    draw->Unapply(Context());
    target.Deactivate();
    target.Read();
    EXPECT_EQ(target.CountLit(), 256) << "a later pass writes its whole viewport";

    // Clearing and resolving a multisampled texture cover all of it while the scissor test is on.
    std::unique_ptr<Texture> ms(platform->CreateTexture("ms")), single(platform->CreateTexture("single"));
    ms->EnsureTexture2DSizeAndFormat(platform, 8, 8, RGBA_8_UNORM, false, true, false, 4);
    single->EnsureTexture2DSizeAndFormat(platform, 8, 8, RGBA_8_UNORM, false, true);
    Viewport small{0, 0, 2, 2};
    target.Activate();
    // Set after Activate, which brings in a viewport of its own. At 2 by 2 it covers just a corner
    // of the 8 by 8 textures cleared next.
    platform->SetViewports(Context(), 1, &small);
    platform->ClearTexture(Context(), ms.get(), Float4{0, 1, 0, 1});
    // The destination is cleared to zero first, so green found in it can only have come from the
    // resolve.
    platform->ClearTexture(Context(), single.get(), Float4{0, 0, 0, 0});
    ASSERT_TRUE(platform->ResolveTexture(Context(), single.get(), ms.get()));
    target.Deactivate();
    std::vector<uint8_t> texels(64 * 4);
    single->CopyToMemory(Context(), texels.data(), 0, 64);
    // Texel 63 is (7, 7), the corner farthest from the small viewport, and + 1 picks its green
    // byte.
    EXPECT_EQ(texels[63 * 4 + 1], 255) << "the far corner too";
    platform->SetStandardRenderState(Context(), STANDARD_DOUBLE_SIDED);
}
} // namespace
