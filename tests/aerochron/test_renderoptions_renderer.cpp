// The render options reaching the window's real renderer: every value and toggle control read back from
// its renderer's getter, before the device is handed over (the settings are read then) and after it;
// reapplyRenderOptions bringing a fresh renderer in line with the controls; and the time line's
// selection reaching the frame renderer.
#include "editortestmain.h"
#include "logcapture.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "applications/aerochron/renderview/rendererhost.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/crossplatform/hdrrenderer.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/sky/baseatmosphericsrenderer.h"
#include "platform/sky/skykeyframer.h"

#include <QSignalBlocker>
#include <cmath>
#include <functional>

using aerochron::test::LogCapture;
using orvel::clouds::BaseWeatherRenderer;
using orvel::clouds::SelectionIdentifier;
using orvel::clouds::ZenthraRenderer;

namespace
{
// Adjacent string literals are joined at compile time, so ORVEL_TEST_SOURCE_DIR has to be a string
// literal itself. The folder lies two levels above the test sources.
const char* const kShaders = ORVEL_TEST_SOURCE_DIR "/../../shaders";

// The lookups below build on each other: the weather renderer is reached through this one and the
// atmospherics renderer through the weather renderer. None of them tests for null on the way, so
// the window needs its renderer host first.
ZenthraRenderer* Frame(MainWindow& w)
{
    return w.getRenderer()->GetZenthraRenderer();
}
BaseWeatherRenderer* Weather(MainWindow& w)
{
    return Frame(w)->GetOrvelWeatherRenderer();
}
// Null until the device is handed over, which the first test checks on both sides of that step.
// Callers test the result before using it.
orvel::sky::BaseAtmosphericsRenderer* Atmospherics(MainWindow& w)
{
    return Weather(w)->GetBaseAtmosphericsRenderer();
}

// A toggle control and the getter of the renderer that its slot sets. Null getter: the object holding it
// does not exist (yet).
struct Toggle
{
    // Printed when a check fails, and also compared in the reapply test to pick out the two
    // toggles left out there. Renaming "rain textures" or "HDR textures" means changing that
    // comparison too.
    const char* name;
    std::function<QObject*(Ui_MainWindowClass&)> control; // an action or a check box
    // Works in two stages: the outer call finds the object in a window, the inner one reads its
    // flag. The inner function keeps the pointer it found, so after the device is handed over the
    // outer call has to be made again. Test the inner function before calling it, as it can be
    // empty.
    std::function<std::function<bool()>(MainWindow&)> getter;

    // Goes through the Qt property "checked" because actions and check boxes share no base class
    // with a checked state, only QObject.
    bool Checked(Ui_MainWindowClass& ui) const { return control(ui)->property("checked").toBool(); }
    // Setting the value the control already has emits no toggled signal, so a slot runs only on a
    // real change.
    void Set(Ui_MainWindowClass& ui, bool on) const { control(ui)->setProperty("checked", on); }
};

// Gives the macros and the entries written out by hand one common type. A lambda that returns
// nullptr comes out as an empty function, which tests as false.
template <typename Get> std::function<std::function<bool()>(MainWindow&)> Through(Get get)
{
    return [get](MainWindow& w) -> std::function<bool()> { return get(w); };
}

// The member is picked by name at compile time, and the lambda returns it as a plain QObject. It
// therefore serves the glow control as well as the actions.
#define ACTION(name) [](Ui_MainWindowClass& ui) -> QObject* { return ui.name; }
// The renderer is looked up when the outer function runs, not when the table is built, so one
// table serves every window.
#define FRAME_FLAG(getter)                                                                                       \
    Through([](MainWindow& w) -> std::function<bool()> {                                                         \
        ZenthraRenderer* r = Frame(w);                                                                           \
        return [r] { return bool(r->getter()); };                                                                \
    })
#define WEATHER_FLAG(getter)                                                                                     \
    Through([](MainWindow& w) -> std::function<bool()> {                                                         \
        BaseWeatherRenderer* r = Weather(w);                                                                     \
        return [r] { return bool(r->getter()); };                                                                \
    })

const std::vector<Toggle>& Toggles()
{
    // Built on the first call and kept until the program ends. The reapply test stores pointers to
    // these elements, which stay valid because the vector is const and never grows.
    static const std::vector<Toggle> toggles = {
        {"onscreen diagnostics", ACTION(actionShowOnscreenDiagnostics), FRAME_FLAG(GetShowDiagnostics)},
        {"cloud cross sections", ACTION(actionShowCloudCrossSections), WEATHER_FLAG(GetShowCloudCrossSections)},
        {"2D cloud textures", ACTION(actionShow2DCloudTextures), WEATHER_FLAG(GetShow2DCloudTextures)},
        {"rain textures", ACTION(actionShowRainTextures), WEATHER_FLAG(GetShowRainTextures)},
        {"fades", ACTION(actionShowFades), WEATHER_FLAG(GetShowFades)},
        {"terrain", ACTION(actionShowTerrain), FRAME_FLAG(GetShowTerrain)},
        {"make cubemaps", ACTION(actionMakeCubemaps), FRAME_FLAG(GetMakeCubemap)},
        {"HDR postprocessor", ACTION(actionUseHdrPostprocessor), FRAME_FLAG(GetUseHdrPostprocessor)},
        {"sky buffer", ACTION(actionUseSkyBuffer), FRAME_FLAG(GetUseSkyBuffer)},
        {"depth buffers", ACTION(actionShowDepthBuffers), WEATHER_FLAG(GetShowCompositing)},
        {"HDR textures", ACTION(actionShowHDRTextures), FRAME_FLAG(GetShowHDRTextures)},
        {"planets", ACTION(actionShowPlanets), WEATHER_FLAG(GetShowPlanets)},
        {"sky", ACTION(actionShowSky), WEATHER_FLAG(GetShowSky)},
        {"atmospherics", ACTION(actionShowAtmospherics), WEATHER_FLAG(GetShowAtmospherics)},
        {"godrays", ACTION(actionShowGodrays),
         Through([](MainWindow& w) -> std::function<bool()> {
             // The one toggle whose object may be absent. Returning nullptr here gives the empty
             // getter that the checking loops look for.
             orvel::sky::BaseAtmosphericsRenderer* a = Atmospherics(w);
             if (!a)
                 return nullptr;
             return [a] { return a->GetShowGodrays(); };
         })},
        {"flares", ACTION(actionShowFlares), FRAME_FLAG(GetShowFlares)},
        {"glow", ACTION(glow),
         Through([](MainWindow& w) -> std::function<bool()> {
             orvel::crossplatform::HdrRenderer* h = Frame(w)->GetOrvelHDRRenderer();
             return [h] { return h->GetGlow(); };
         })},
        {"sidereal display", ACTION(actionShowSiderealDisplay), WEATHER_FLAG(GetCelestialDisplay)},
        {"queries", ACTION(actionShowQueries), WEATHER_FLAG(GetShowQueries)},
        {"ground grid", ACTION(actionShowGroundGrid), FRAME_FLAG(GetShowGroundGrid)},
        {"cubemaps", ACTION(actionShowCubemaps), FRAME_FLAG(GetShowCubemaps)},
    };
    return toggles;
}

// A value control, the getter that reads its value back from the renderer, and two values it is set to
// in turn.
struct Value
{
    const char* name;
    // Takes a double for every control so that whole and fractional values fit in one table; the
    // setter converts to what the control wants.
    std::function<void(Ui_MainWindowClass&, double)> set;
    std::function<std::function<double()>(MainWindow&)> getter;
    // The two must differ. Whatever the control or the renderer holds, at least one of them is
    // then a change, and the reapply test relies on that to choose its target.
    double first, second;
};

// The cast cuts off any fraction, so entries using this macro need whole numbers, or the value
// read back would not match.
#define INT_EDIT(name) [](Ui_MainWindowClass& ui, double v) { ui.name->setValue(int(v)); }

// Built anew on each call, unlike the toggles, because the amortization getter captures the view
// id. Callers that keep an entry have to copy it.
std::vector<Value> Values(int view)
{
    return {
        {"antialiasing", INT_EDIT(antialiasing),
         [](MainWindow& w) -> std::function<double()> {
             ZenthraRenderer* r = Frame(w);
             return [r] { return r->GetAntialiasing(); };
         },
         4, 2},
        {"max resolution", INT_EDIT(maxResolution),
         [](MainWindow& w) -> std::function<double()> {
             BaseWeatherRenderer* r = Weather(w);
             return [r] { return r->GetMaximumCubemapResolution(); };
         },
         64, 1024},
        {"amortization", INT_EDIT(amortization),
         [view](MainWindow& w) -> std::function<double()> {
             ZenthraRenderer* r = Frame(w);
             // Amortization is read per view, so the id must be the one AddView returned for this
             // window's renderer.
             return [r, view] { return r->GetAmortization(view); };
         },
         8, 2},
        {"SH bands", INT_EDIT(sphericalHarmonicsBands),
         [](MainWindow& w) -> std::function<double()> {
             ZenthraRenderer* r = Frame(w);
             return [r] { return r->GetSphericalHarmonicsBands(); };
         },
         6, 9},
        {"sky brightness", [](Ui_MainWindowClass& ui, double v) { ui.skyBrightness->setValue(float(v)); },
         [](MainWindow& w) -> std::function<double()> {
             // Both test values, 2.5 and 0.5, are exact in binary, so narrowing to float loses
             // nothing and the tolerance of the comparison is not used up by rounding.
             ZenthraRenderer* r = Frame(w);
             return [r] { return r->GetSkyBrightness(); };
         },
         2.5, 0.5},
        {"force resolution", INT_EDIT(forceResolution),
         [](MainWindow& w) -> std::function<double()> {
             ZenthraRenderer* r = Frame(w);
             // The setting is read back under another name than the control's; the cast makes it a
             // number that can be compared with 3 and 1.
             return [r] { return int(r->GetPerformanceTest()); };
         },
         3, 1},
    };
}

// The renderer's view with its weather framebuffer, which the amortization reaches.
int AddViewWithFramebuffer(MainWindow& window)
{
    orvel::opengl::RendererHost* host = window.getRenderer();
    const int view = host->AddView();
    // Held to the end of the function, so the framebuffer is asked for with the device current if
    // there is one. The first test calls this before the handover, when the host has no device
    // yet.
    auto guard = host->MakeDeviceCurrent();
    Weather(window)->GetFramebuffer(view);
    return view;
}

// A failing QVERIFY returns only from this helper, not from the test that called it. A caller that
// must stop then has to ask QTest::currentTestFailed().
void HandOverTheDevice(MainWindow& window)
{
    // As the start-up sets the folders, then as the show event hands the device over.
    window.pushShaderPath(kShaders);
    // The binaries go below the temporary root, which keeps them out of the source tree. The
    // encoded name is a temporary that lives until the end of this statement, long enough for the
    // call.
    window.setShaderBinaryPath(QFile::encodeName(aerochron::test::TemporaryRoot() + "/shaderbin").constData());
    window.setShaderBuildMode(int(orvel::crossplatform::ShaderBuildMode::BUILD_IF_CHANGED));
    orvel::opengl::RendererHost* host = window.getRenderer();
    host->OnCreateDevice(aerochron::d3dManager.GetDevice());
    QVERIFY(host->GetDevice());
}

// Every toggle and value control set and read back; the cloud slices as well.
void CheckEveryOption(MainWindow& window, int view, bool withCloudRenderer)
{
    Ui_MainWindowClass& ui = window.form();
    for (const Toggle& toggle : Toggles())
    {
        // Looked up on every run, so that the second run finds the renderers that came with the
        // device.
        const std::function<bool()> get = toggle.getter(window);
        // Each step changes the control, so that its slot runs.
        const bool start = toggle.Checked(ui);
        // With a control that starts off, the steps are on, off, on. Both states get checked, and
        // the control ends up opposite to where it began, so a second run starts from the other
        // side.
        for (bool on : {!start, start, !start})
        {
            toggle.Set(ui, on);
            // Without a getter the control is still switched, so its slot has to cope with the
            // missing renderer even though nothing can be read back.
            if (get)
                QVERIFY2(get() == on, toggle.name);
        }
    }
    for (const Value& value : Values(view))
    {
        const std::function<double()> get = value.getter(window);
        for (double v : {value.first, value.second})
        {
            value.set(ui, v);
            QVERIFY2(std::abs(get() - v) < 1e-5, value.name);
        }
    }
    // Fetched after the loops and only once; the flag from the caller says whether it must exist,
    // which is false before the handover and true after it.
    orvel::clouds::BaseCloudRenderer* clouds = Weather(window)->GetBaseCloudRenderer();
    QCOMPARE(clouds != nullptr, withCloudRenderer);
    const struct
    {
        // The number set on the control, the keyframer's number, then the renderer's two limits.
        // Setting 300 gives 255, the second limit is half the first rounded down: 201 gives 100,
        // 255 gives 127 and 81 gives 40.
        int set, keyframer, first, second;
    } slices[] = {{201, 201, 201, 100}, {300, 255, 255, 127}, {81, 81, 81, 40}};
    for (const auto& row : slices)
    {
        ui.cloudSlices->setValue(row.set);
        // Checked with or without a cloud renderer, since the keyframer belongs to the environment
        // and takes the value even before the device.
        QCOMPARE(aerochron::environment->cloudKeyframer->GetDefaultNumSlices(), row.keyframer);
        if (clouds)
        {
            QCOMPARE(clouds->GetMaxSlices(0), row.first);
            QCOMPARE(clouds->GetMaxSlices(1), row.second);
        }
    }
}
} // namespace

class RenderOptionsRendererTest : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs this before each test function. The environment is global, so a storm or a
    // setting from one test could otherwise show up in the next.
    void init() { ResetEditorState(); }

    void everyOptionReachesItsRendererBeforeAndAfterTheDevice()
    {
        MainWindow window;
        QVERIFY(window.getRenderer());
        QVERIFY(!window.getRenderer()->GetDevice());
        const int view = AddViewWithFramebuffer(window);
        // Before the device there is no cloud or atmospherics renderer: their options wait.
        QVERIFY(!Atmospherics(window));
        CheckEveryOption(window, view, false);
        // The checks sit in a helper, whose failure does not end this function; without this the
        // test would run on after a failure.
        if (QTest::currentTestFailed())
            return;

        HandOverTheDevice(window);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(Atmospherics(window));
        // Created after the handover, so that only what the option changes log is searched for
        // warnings, not the messages of the start-up.
        LogCapture log;
        CheckEveryOption(window, view, true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(LogCapture::Text().find("warning") == std::string::npos, LogCapture::Text().c_str());

        // The earth shadow stays on, whichever way its action goes.
        orvel::sky::SkyKeyframer* keyframer = aerochron::environment->skyKeyframer;
        // Three steps make sure the action really changes: if it is already off, the first does
        // nothing, but the next two do.
        for (bool on : {false, true, false})
        {
            window.form().actionShowEarthShadow->setChecked(on);
            QVERIFY(keyframer->GetShowEarthShadow());
        }
    }

    void reapplyBringsAFreshRendererInLineWithTheControlsButForTheThreeLeftOut()
    {
        MainWindow window;
        // The handover comes before the controls are moved, so the renderer has already read its
        // settings and can only catch up through reapplyRenderOptions.
        HandOverTheDevice(window);
        const int view = AddViewWithFramebuffer(window);
        Ui_MainWindowClass& ui = window.form();
        orvel::sky::SkyKeyframer* keyframer = aerochron::environment->skyKeyframer;
        // Every control moved away from what the renderer holds, without running its slot.
        std::vector<std::pair<const Toggle*, bool>> toggles; // the renderer's value before
        std::vector<std::pair<Value, double>> values;         // the control's value
        {
            std::vector<std::unique_ptr<QSignalBlocker>> blockers;
            // The search is recursive and covers actions as well as widgets. The blockers die with
            // the enclosing scope, so signals flow again before the options are reapplied.
            for (QObject* control : window.findChildren<QObject*>())
                blockers.push_back(std::make_unique<QSignalBlocker>(control));
            for (const Toggle& toggle : Toggles())
            {
                const std::function<bool()> get = toggle.getter(window);
                QVERIFY2(get, toggle.name);
                toggles.emplace_back(&toggle, get());
                // Set against the renderer's value and not the control's own, so the two disagree
                // even if they did before.
                toggle.Set(ui, !get());
            }
            for (const Value& value : Values(view))
            {
                // If the renderer already holds the first value, the second is taken. For
                // antialiasing, a renderer at 4 gives a target of 2, and at any other value a
                // target of 4.
                const double target = std::abs(value.getter(window)() - value.first) < 1e-5 ? value.second : value.first;
                value.set(ui, target);
                values.emplace_back(value, target);
            }
            ui.cloudSlices->setValue(201);
            // Turned off directly in the keyframer while the action is flipped. The last check
            // expects it still off, which shows that reapplying leaves this option alone.
            keyframer->SetShowEarthShadow(false);
            ui.actionShowEarthShadow->toggle();
        }

        window.reapplyRenderOptions();
        for (const auto& [toggle, before] : toggles)
        {
            // These two must keep the value the renderer had before, while every other toggle must
            // now have the opposite one. The earth shadow, checked at the end, is the third
            // exception.
            const bool leftOut = QByteArray(toggle->name) == "rain textures" || QByteArray(toggle->name) == "HDR textures";
            QVERIFY2(toggle->getter(window)() == (leftOut ? before : !before), toggle->name);
        }
        for (const auto& [value, target] : values)
            QVERIFY2(std::abs(value.getter(window)() - target) < 1e-5, value.name);
        QCOMPARE(aerochron::environment->cloudKeyframer->GetDefaultNumSlices(), 201);
        QCOMPARE(Weather(window)->GetBaseCloudRenderer()->GetMaxSlices(0), 201);
        QCOMPARE(Weather(window)->GetBaseCloudRenderer()->GetMaxSlices(1), 100);
        QVERIFY(!keyframer->GetShowEarthShadow());
    }

    void aSelectedStormReachesTheRendererAsAStorm()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        // The storm is placed around time 0.7, between 0.6 and 0.8, which is where the click below
        // lands.
        aerochron::environment->cloudKeyframer->AddStorm(0.6f, 0.8f, vec2(5.0f, 5.0f), 8.0f);
        window.refreshControls(true);
        SkyTimelineWidget* timeline = ui.skyTimelineWidget;
        timeline->resize(800, 200);
        // A fixed size and range make the position worked out from time and row lie inside the
        // widget.
        timeline->SetVisibleRange(0.0, 1.0);
        // The selection is static, shared by all renderers. Starting from the sky makes sure that
        // the storm found below comes from the click.
        ZenthraRenderer::SetSelection({SelectionIdentifier(SelectionIdentifier::SKY)});
        QTest::mouseClick(timeline, Qt::LeftButton, {},
                          QPoint(timeline->XAtTime(0.7), timeline->RowRect(timeline->StormRow()).center().y()));
        QVERIFY(!ui.lightningWidget->isHidden());
        const std::set<SelectionIdentifier> expected = {SelectionIdentifier(SelectionIdentifier::STORM, 0)};
        QVERIFY(ZenthraRenderer::GetSelection() == expected);
        // Pins the number behind the storm type. Reading the first element is fine here because
        // the check above has shown that the set holds exactly one.
        QCOMPARE(int(ZenthraRenderer::GetSelection().begin()->type), 5);
    }
};

AEROCHRON_TEST_MAIN(RenderOptionsRendererTest)
#include "test_renderoptions_renderer.moc"
